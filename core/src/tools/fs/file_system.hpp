#pragma once
// The few file-system services the file tools, the research scan and the
// terminal need, with the system's own error text on failure. POSIX now; a
// Windows file can sit beside it.
//
// Every path given here is one the broker decided on, and it is opened exactly:
// walked from the root one name at a time without following any link, so a
// name that is or has just become a link fails instead of leading elsewhere.
// Entries of an open folder are opened relative to it, the same way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/unique_fd.hpp"
#include "result.hpp"
#include "tools/fs/read_buffer.hpp"

namespace fs_io {

// One folder entry as the enumeration reports it. A link is never a folder.
struct FolderItem {
  std::string name;  // raw bytes of the name
  bool is_dir = false;
  bool is_link = false;
};

// A regular file's bytes, or why there are none.
enum class SmallFileRead { Read, NotRegular, Unreadable };

class HeldFolder;

// Reads a folder's entries in the system's order, without "." and "..".
class FolderReader {
 public:
  // The folder at exactly `folder`. Fails with the system's text; `not_folder`
  // tells a missing name, a file or a link from other failures.
  static Result<FolderReader> open(const std::string& folder, bool* not_folder = nullptr);
  // The folder `name` inside `parent`, opened relative to it: a name that is,
  // or has just become, a link fails instead of being followed.
  static Result<FolderReader> open_in(const HeldFolder& parent, const std::string& name);
  FolderReader(FolderReader&&) noexcept;
  FolderReader& operator=(FolderReader&&) noexcept;
  ~FolderReader();

  // The next entry; none at the end (or when the enumeration fails for good).
  std::optional<FolderItem> next();
  // The entry's own size (a link is not followed); none when it cannot be had.
  std::optional<std::uint64_t> size_of(const FolderItem& item) const;
  // A whole regular file of this folder of at most `limit` bytes into `out`;
  // a link is not followed, and a pipe or device is never read.
  SmallFileRead read_small_file(const FolderItem& item, std::uint64_t limit, ReadBuffer& out) const;
  // This folder kept open in place of the reader, which is used up: for
  // reading its files and opening its folders after they are listed.
  Result<HeldFolder> into_held() &&;

 private:
  struct Handle;
  explicit FolderReader(std::unique_ptr<Handle> handle);
  // A reader of the open folder `fd`.
  static Result<FolderReader> adopt(platform::UniqueFd fd);
  std::unique_ptr<Handle> handle_;
};

// The folder and a name joined with one "/".
std::string join(std::string_view folder, std::string_view name);

// The object at exactly `path`: a regular file is opened for reading, a
// folder or anything else is only looked at.
class OpenFile {
 public:
  enum class Kind { Folder, Regular, Other };
  // Fails with the system's text when nothing can be opened there.
  static Result<OpenFile> open(const std::string& path);

  Kind kind() const { return kind_; }
  std::uint64_t size() const { return size_; }
  // Up to `limit` leading bytes of a regular file.
  Result<std::string> read_prefix(std::size_t limit);

 private:
  OpenFile(platform::UniqueFd fd, Kind kind, std::uint64_t size) : fd_(std::move(fd)), kind_(kind), size_(size) {}
  platform::UniqueFd fd_;
  Kind kind_ = Kind::Other;
  std::uint64_t size_ = 0;
};

// True when exactly `path` is an existing folder.
bool is_folder(const std::string& path);

// A whole regular file at exactly `path` of at most `limit` bytes into `out`.
SmallFileRead read_small_file(const std::string& path, std::uint64_t limit, ReadBuffer& out);

// A folder held open at exactly `path`, for a program to start in: it enters
// the folder by this handle, never by the name. The research scan also holds
// folders this way, to read their files and open their folders relative to them.
class HeldFolder {
 public:
  static Result<HeldFolder> open(const std::string& path);
  int native() const { return fd_.get(); }
  // As FolderReader::read_small_file, for an entry of this folder.
  SmallFileRead read_small_file(const FolderItem& item, std::uint64_t limit, ReadBuffer& out) const;

 private:
  friend class FolderReader;
  explicit HeldFolder(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// How a write failed: while making the parent folders, or at the file itself.
struct WriteError {
  enum class Stage { Folders, File } stage;
  std::string text;  // the system's text, or why the file is not written
};

// Creates the missing folders of `parent` and writes `content` to `parent`/`name`,
// replacing what was there whole: a crash or a full disk leaves the old content.
// No link is followed anywhere along the path, and only a regular file with no
// other name (no hard link) that may be written is replaced: anything else
// could be a file outside every approved folder.
std::optional<WriteError> write_no_follow(const std::string& parent, std::string_view name, std::string_view content);

}  // namespace fs_io
