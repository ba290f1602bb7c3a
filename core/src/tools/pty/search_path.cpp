/*
 * Finds a program by splitting a search path into folders, building the file names to try in each,
 * and returning the first one the `exists` check accepts. The path style is an argument and not a
 * build switch, so both forms run on either platform; only find_on_path fixes the style and reads
 * the environment.
 */
#include "tools/pty/search_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// "a::b" gives "a", "" and "b"; an empty value gives one empty folder, not none.
std::vector<std::string> split_posix(std::string_view value) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = value.find(':', start);
    if (end == std::string_view::npos) {
      folders.emplace_back(value.substr(start));
      return folders;
    }
    folders.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> split_windows(std::string_view value) {
  std::vector<std::string> folders(1);
  bool quoted = false;
  for (const char c : value) {
    // A quote only switches the state, so an unclosed one makes the rest a single folder:
    // `"C:\a;b";C:\c` gives `C:\a;b` and `C:\c`.
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      folders.emplace_back();
    } else {
      folders.back().push_back(c);
    }
  }
  return folders;
}

std::string join(std::string_view folder, std::string_view name, PathStyle style) {
  // A separator after an empty folder would name the root instead of the current folder.
  if (folder.empty()) return std::string(name);
  const bool has_separator = folder.back() == '/' || (style == PathStyle::Windows && folder.back() == '\\');
  std::string joined(folder);
  if (!has_separator) joined.push_back(style == PathStyle::Windows ? '\\' : '/');
  joined.append(name);
  return joined;
}

}  // namespace

std::vector<std::string> split_search_path(std::string_view value, PathStyle style) {
  return style == PathStyle::Windows ? split_windows(value) : split_posix(value);
}

std::vector<std::string> path_candidates(std::string_view folder, std::string_view name, PathStyle style) {
  std::vector<std::string> candidates{join(folder, name, style)};
  if (style == PathStyle::Windows && !name.ends_with(".exe")) candidates.push_back(join(folder, std::string(name) + ".exe", style));
  return candidates;
}

bool is_regular_file(const std::string& path) {
  // The error_code form returns false where the other would throw, so an unreadable folder does
  // not stop the search.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> find_on_search_path(std::optional<std::string_view> path_value, std::string_view name,
                                               PathStyle style, const std::function<bool(const std::string&)>& exists) {
  if (!path_value) return std::nullopt;
  // Folder order wins over candidate order: both names are tried in one folder before the next.
  for (const auto& folder : split_search_path(*path_value, style))
    for (auto& candidate : path_candidates(folder, name, style))
      if (exists(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> find_on_path(std::string_view name) {
#ifdef _WIN32
  constexpr PathStyle style = PathStyle::Windows;
#else
  constexpr PathStyle style = PathStyle::Posix;
#endif
  const char* path = std::getenv("PATH");
  return find_on_search_path(path ? std::optional<std::string_view>(path) : std::nullopt, name, style);
}
