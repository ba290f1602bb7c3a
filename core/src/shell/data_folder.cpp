/*
 * Chooses the data folder by a rule that works on passed-in values alone; the environment is read
 * in one separate step.
 */
#include "shell/data_folder.hpp"

#include <cstdlib>

namespace {
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable stays apart from an empty one, which becomes an empty view.
  if (!value) return std::nullopt;
  return std::string_view(value);
}
}  // namespace

std::filesystem::path data_folder_for(std::optional<std::string_view> xdg_data_home,
                                      std::optional<std::string_view> home, std::string_view identifier) {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (xdg_data_home && xdg_data_home->starts_with('/'))
    return std::filesystem::path(*xdg_data_home) / identifier;
  // HOME=/home/a with identifier b gives /home/a/.local/share/b.
  if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".local/share" / identifier;
  return ".";
}

std::filesystem::path data_folder_from_environment(std::string_view identifier) {
  return data_folder_for(env("XDG_DATA_HOME"), env("HOME"), identifier);
}
