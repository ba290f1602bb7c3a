#pragma once
// Looking a program up on the search path. The POSIX form serves this build;
// the Windows form (";" outside double quotes, a second ".exe" candidate) is
// kept beside it for the Windows layer.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PathStyle { Posix, Windows };

// POSIX: split at ":". Windows: split at ";" outside double quotes, the quotes
// dropped. Empty entries stay as empty folder names (the current folder).
std::vector<std::string> split_search_path(std::string_view value, PathStyle style);

// The files to try in one folder, in order. Windows adds `name` + ".exe" unless
// `name` already ends with ".exe" (lower case only).
std::vector<std::string> path_candidates(std::string_view folder, std::string_view name, PathStyle style);

// Whether a path names an existing regular file (links followed; any error is no).
bool is_regular_file(const std::string& path);

// The first candidate on `path_value` that is a regular file; none without a search path.
std::optional<std::string> find_on_search_path(std::optional<std::string_view> path_value, std::string_view name,
                                               PathStyle style,
                                               const std::function<bool(const std::string&)>& exists = is_regular_file);

// find_on_search_path over this program's own PATH in this platform's style.
std::optional<std::string> find_on_path(std::string_view name);
