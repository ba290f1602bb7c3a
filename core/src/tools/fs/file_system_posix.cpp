#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/posix/no_follow_walk.hpp"
#include "platform/posix/replace_file_at.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "result.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/folder_entries.hpp"

namespace fs_io {
namespace {

using platform::open_at;
using platform::UniqueFd;

std::string errno_text(int code) { return std::system_category().message(code); }

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

const char* const kNotRegularToWrite = "일반 파일이 아닙니다(장치·파이프·소켓에는 쓰지 않습니다).";
const char* const kHardLinked = "다른 이름으로도 이어진 파일(하드 링크)이라 쓰지 않습니다. 승인 밖의 파일일 수 있습니다.";

// Reads until end of file or `limit` bytes, straight into `out`; `expected`
// (one past the size fstat gave) sets the size of the first read. A read that
// comes up short exactly at that size is taken as the end, sparing the read
// that would return nothing. False with errno set on failure.
bool read_up_to(int fd, std::size_t limit, ReadBuffer& out, std::size_t expected = 0) {
  constexpr std::size_t kChunk = 1 << 16;
  out.clear();
  out.reserve(std::min(limit, expected ? expected : kChunk));
  std::size_t size = 0;
  while (size < limit) {
    if (size == out.capacity()) out.reserve(std::min(limit, size + kChunk));
    const std::size_t room = std::min(limit, out.capacity()) - size;
    const ssize_t n = platform::retry_on_interrupt([&] { return ::read(fd, out.data() + size, room); });
    if (n < 0) return false;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    out.set_size(size);
    if (expected != 0 && size + 1 == expected && static_cast<std::size_t>(n) < room) break;
  }
  return true;
}

// A regular file opened for reading, or nothing: a pipe opens without waiting
// (non-blocking) and is then turned down, as is a device or a link.
SmallFileRead read_small_fd(int fd, std::uint64_t limit, ReadBuffer& out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return SmallFileRead::Unreadable;
  if (!S_ISREG(st.st_mode)) return SmallFileRead::NotRegular;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return SmallFileRead::Unreadable;
  // One byte past the size (and the limit) tells a file that grew since its size was read.
  const std::size_t expected = static_cast<std::size_t>(st.st_size) + 1;
  if (!read_up_to(fd, static_cast<std::size_t>(limit) + 1, out, expected) || out.size() > limit)
    return SmallFileRead::Unreadable;
  return SmallFileRead::Read;
}

// The entry `item` of the open folder `folder`, read as read_small_fd reads.
SmallFileRead read_small_file_in(int folder, const FolderItem& item, std::uint64_t limit, ReadBuffer& out) {
  const UniqueFd fd(open_at(folder, item.name.c_str(), kReadFlags));
  if (!fd.valid()) return errno == ELOOP ? SmallFileRead::NotRegular : SmallFileRead::Unreadable;
  return read_small_fd(fd.get(), limit, out);
}

// Why the file at `name` in `folder` may not be replaced; none when it may, or
// when there is none. Only a regular file with this one name is replaced: a
// hard link's other name would keep the old content, and it may lie outside
// every approved folder. A file its owner made read-only stays so, though its
// folder would let a rename replace it. Whatever takes the name after this
// look, the rename replaces only the name and never writes through it.
std::optional<std::string> refusal_to_replace(int folder, const std::string& name) {
  struct stat st{};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::nullopt : std::optional(errno_text(errno));
  if (S_ISLNK(st.st_mode)) return errno_text(ELOOP);
  if (!S_ISREG(st.st_mode)) return kNotRegularToWrite;
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
    return errno_text(errno);
  if (st.st_nlink > 1) return kHardLinked;
  return std::nullopt;
}

}  // namespace

struct FolderReader::Handle {
  FolderEntries entries;
};

FolderReader::FolderReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;
FolderReader::~FolderReader() = default;

Result<FolderReader> FolderReader::open(const std::string& folder, bool* not_folder) {
  auto fd = platform::open_no_follow(folder, {.last_flags = O_RDONLY | O_DIRECTORY});
  if (!fd) {
    const int err = fd.error();
    if (not_folder) *not_folder = err == ENOENT || err == ENOTDIR || err == ELOOP || err == EINVAL;
    return fail(errno_text(err));
  }
  return adopt(std::move(*fd));
}

Result<FolderReader> FolderReader::open_in(const HeldFolder& parent, const std::string& name) {
  UniqueFd fd(open_at(parent.native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(errno_text(errno));
  return adopt(std::move(fd));
}

Result<FolderReader> FolderReader::adopt(UniqueFd fd) {
  KELMO_TRY(entries, FolderEntries::adopt(std::move(fd)));
  return FolderReader(std::make_unique<Handle>(Handle{std::move(*entries)}));
}

Result<HeldFolder> FolderReader::into_held() && {
  UniqueFd fd = std::move(handle_->entries).release();
  if (!fd.valid()) return fail(errno_text(errno));
  return HeldFolder(std::move(fd));
}

std::optional<FolderItem> FolderReader::next() {
  for (;;) {
    const auto entry = handle_->entries.next();
    if (!entry) return std::nullopt;  // the end, or a failure the system cannot step past
    const std::string_view name = entry->name;
    if (name == "." || name == "..") continue;
    FolderItem item{std::string(name), entry->type == DT_DIR, entry->type == DT_LNK};
    if (entry->type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(handle_->entries.fd(), entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        item.is_dir = S_ISDIR(st.st_mode);
        item.is_link = S_ISLNK(st.st_mode);
      }
    }
    return item;
  }
}

std::optional<std::uint64_t> FolderReader::size_of(const FolderItem& item) const {
  struct stat st{};
  if (::fstatat(handle_->entries.fd(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // Folders and links report no size of their own, as a folder enumeration shows them.
  if (!S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

SmallFileRead FolderReader::read_small_file(const FolderItem& item, std::uint64_t limit, ReadBuffer& out) const {
  return read_small_file_in(handle_->entries.fd(), item, limit, out);
}

SmallFileRead HeldFolder::read_small_file(const FolderItem& item, std::uint64_t limit, ReadBuffer& out) const {
  return read_small_file_in(fd_.get(), item, limit, out);
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<OpenFile> OpenFile::open(const std::string& path) {
  auto parent = platform::open_parent_no_follow(path);
  if (!parent) {
    // The root itself is the only path without a parent.
    if (is_folder(path)) return OpenFile({}, Kind::Folder, 0);
    return fail(errno_text(parent.error()));
  }
  const int folder = parent->folder.get();
  const char* name = parent->name.c_str();
  struct stat st{};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_text(errno));
  if (S_ISLNK(st.st_mode)) return fail(errno_text(ELOOP));
  if (S_ISDIR(st.st_mode)) return OpenFile({}, Kind::Folder, 0);
  if (!S_ISREG(st.st_mode)) return OpenFile({}, Kind::Other, 0);
  UniqueFd fd(open_at(folder, name, kReadFlags));
  if (!fd.valid()) return fail(errno_text(errno));
  // What was opened may differ from what was looked at a moment before.
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return OpenFile({}, S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other, 0);
  return OpenFile(std::move(fd), Kind::Regular, static_cast<std::uint64_t>(st.st_size));
}

Result<std::string> OpenFile::read_prefix(std::size_t limit) {
  ReadBuffer bytes;
  if (!fd_.valid()) return fail(errno_text(EBADF));
  if (!read_up_to(fd_.get(), limit, bytes)) return fail(errno_text(errno));
  return std::string(bytes.bytes());
}

bool is_folder(const std::string& path) {
  return platform::open_no_follow(path, {.last_flags = O_PATH | O_DIRECTORY}).has_value();
}

SmallFileRead read_small_file(const std::string& path, std::uint64_t limit, ReadBuffer& out) {
  const auto fd = platform::open_no_follow(path, {.last_flags = kReadFlags});
  if (!fd) return fd.error() == ELOOP ? SmallFileRead::NotRegular : SmallFileRead::Unreadable;
  return read_small_fd(fd->get(), limit, out);
}

Result<HeldFolder> HeldFolder::open(const std::string& path) {
  auto fd = platform::open_no_follow(path, {.last_flags = O_PATH | O_DIRECTORY});
  if (!fd) return fail(errno_text(fd.error()));
  return HeldFolder(std::move(*fd));
}

std::optional<WriteError> write_no_follow(const std::string& parent, std::string_view name, std::string_view content) {
  const auto folder_error = [](int code) { return WriteError{WriteError::Stage::Folders, errno_text(code)}; };
  const auto file_error = [](std::string text) { return WriteError{WriteError::Stage::File, std::move(text)}; };

  auto folder = platform::open_no_follow(parent, {.last_flags = O_PATH | O_DIRECTORY, .make_folders = true});
  if (!folder && folder.error() == ENOENT) {
    // The last folder itself is missing: make it, then open it the same way.
    if (auto above = platform::open_parent_no_follow(parent, true)) {
      if (::mkdirat(above->folder.get(), above->name.c_str(), 0777) != 0 && errno != EEXIST) return folder_error(errno);
      folder = platform::open_no_follow(parent, {.last_flags = O_PATH | O_DIRECTORY});
    }
  }
  if (!folder) return folder_error(folder.error());

  const std::string file_name(name);
  if (auto refusal = refusal_to_replace(folder->get(), file_name)) return file_error(std::move(*refusal));
  if (const auto replaced = platform::replace_file_at(folder->get(), file_name, content); !replaced)
    return file_error(errno_text(replaced.error()));
  return std::nullopt;
}

}  // namespace fs_io
