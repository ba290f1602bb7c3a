/*
 * Turns one waiting folder into its listing: the folder is opened, its entries are read one by
 * one, and the open reader then becomes the held folder handed on with the result. Each name is
 * lower-cased only for the table tests, while the listing keeps it as read. A folder that fails to
 * open, or to be held afterwards, gives no listing at all.
 */
#include "tools/research/folder_listing.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "text/unicode.hpp"
#include "tools/research/line_search.hpp"

namespace {

constexpr std::array<std::string_view, 14> kSkipDirs{
    "out", ".git", "dist", "venv", "build", ".next", ".venv", "target", "vendor", ".cache", ".turbo", "coverage", "__pycache__", "node_modules",
};

constexpr std::array<std::string_view, 39> kTextExtensions{
    "md", "txt", "markdown", "csv", "tsv", "json", "yaml", "yml", "toml", "ini", "cfg", "log", "html",
    "htm", "css", "js", "ts", "tsx", "jsx", "py", "rs", "go", "java", "kt", "c", "h", "cpp",
    "cs", "rb", "php", "sh", "ps1", "sql", "xml", "srt", "vtt", "tex", "org", "rst",
};

bool skipped_folder(std::string_view lower_name) {
  return lower_name.starts_with('.') || std::ranges::find(kSkipDirs, lower_name) != kSkipDirs.end();
}

// Only what follows the last dot counts: "a.tar.md" is tested as "md", while "readme" and "notes."
// are not searched.
bool searched_kind(std::string_view lower_name) {
  const std::size_t dot = lower_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return std::ranges::find(kTextExtensions, lower_name.substr(dot + 1)) != kTextExtensions.end();
}

// The name lower-cased for the tables, into a buffer kept across entries.
std::string_view lower_name_of(std::string_view name, std::string& buffer) {
  // The result views `buffer`, so it holds only until the next call with that buffer.
  if (!text::is_ascii(name)) {
    buffer = lower_for_match(name);
    return buffer;
  }
  buffer.assign(name);
  text::lower_ascii_letters(buffer);
  return buffer;
}

}  // namespace

// A folder swapped for a link since it was found is refused, never followed.
std::optional<FolderListing> list_waiting_folder(WaitingFolder waiting, std::string& lower_name) {
  const std::string& path = waiting.path;
  // With a parent, only the last component is opened: "/a/b" gives "b".
  auto reader = waiting.parent ? fs_io::FolderReader::open_in(*waiting.parent, path.substr(path.rfind('/') + 1))
                               : fs_io::FolderReader::open(path);
  waiting.parent.reset();
  if (!reader) return std::nullopt;

  // `path` refers to the string moved from here, so it must not be used below.
  FolderListing listing{{std::move(waiting.path), waiting.level, nullptr, {}}, {}};
  while (auto item = reader->next()) {
    const std::string_view lower = lower_name_of(item->name, lower_name);
    if (item->is_dir) {
      if (!skipped_folder(lower)) listing.folder_names.push_back(std::move(item->name));
    } else if (searched_kind(lower)) {
      listing.listed.files.push_back(std::move(*item));
    }
  }
  auto folder = std::move(*reader).into_held();
  if (!folder) return std::nullopt;
  listing.listed.folder = std::make_shared<const fs_io::HeldFolder>(std::move(*folder));
  return listing;
}
