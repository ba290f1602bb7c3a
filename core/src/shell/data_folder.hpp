#pragma once
// The per-user application-data folder: $XDG_DATA_HOME (an absolute path), else
// $HOME/.local/share, joined with the application identifier; "." when no base
// folder can be named.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

std::filesystem::path data_folder_for(std::optional<std::string_view> xdg_data_home,
                                      std::optional<std::string_view> home, std::string_view identifier);

// The same, from this process's environment.
std::filesystem::path data_folder_from_environment(std::string_view identifier);
