#pragma once
// The few file-system services the file tools and the research scan need, with
// the system's own error text on failure. POSIX now; a Windows file can sit beside it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fs_io {

// One folder entry as the enumeration reports it. A link is never a folder.
struct FolderItem {
  std::string name;  // raw bytes of the name
  bool is_dir = false;
};

// Reads a folder's entries in the system's order, without "." and "..".
class FolderReader {
 public:
  static Result<FolderReader> open(const std::string& folder);
  FolderReader(FolderReader&&) noexcept;
  FolderReader& operator=(FolderReader&&) noexcept;
  ~FolderReader();

  // The next entry; none at the end (or when the enumeration fails for good).
  std::optional<FolderItem> next();
  // The entry's own size (a link is not followed); none when it cannot be had.
  std::optional<std::uint64_t> size_of(const FolderItem& item) const;

 private:
  struct Handle;
  explicit FolderReader(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The folder and a name joined with one "/".
std::string join(std::string_view folder, std::string_view name);

struct FileKind {
  bool is_dir = false;
  std::uint64_t size = 0;
};
// Metadata with links followed.
Result<FileKind> stat_follow(const std::string& path);
// True when the path names an existing folder (links followed).
bool is_folder(const std::string& path);

// Up to `limit` leading bytes of a file. Opening never waits on a pipe.
Result<std::string> read_prefix(const std::string& path, std::size_t limit);

// A whole file of at most `limit` bytes; none when it is larger, unreadable or not a regular size.
std::optional<std::string> read_small_file(const std::string& path, std::uint64_t limit);

// How a no-follow write failed: while making the parent folders, or at the file itself.
struct WriteError {
  enum class Stage { Folders, File } stage;
  std::string text;  // the system's text
};

// Creates the missing folders of `parent` and writes `content` to `parent`/`name`,
// replacing what was there. No symbolic link is followed anywhere along the
// path, so a link at the last name, or a link put in place of a folder, is
// refused instead of written through.
std::optional<WriteError> write_no_follow(const std::string& parent, std::string_view name, std::string_view content);

}  // namespace fs_io
