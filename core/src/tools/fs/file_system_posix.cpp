#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <system_error>

#include "tools/fs/file_system.hpp"

namespace fs_io {
namespace {

std::string errno_text(int code) { return std::system_category().message(code); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Non-blocking so that a pipe or device in place of a file never holds the caller.
Fd open_for_reading(const std::string& path) {
  return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Reads until end of file or `limit` bytes, straight into `out`, whose
// capacity sets the size of the first read; false with errno set on failure.
bool read_up_to(int fd, std::size_t limit, std::string& out) {
  constexpr std::size_t kChunk = 1 << 16;
  out.clear();
  std::size_t size = 0;
  while (size < limit) {
    if (size == out.size()) {
      const std::size_t room = out.capacity() >= size + kChunk / 16 ? out.capacity() : size + kChunk;
      out.resize(std::min(limit, room));
    }
    const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out.resize(size);
  return true;
}

}  // namespace

struct FolderReader::Handle {
  DIR* dir = nullptr;
  ~Handle() {
    if (dir) ::closedir(dir);
  }
};

FolderReader::FolderReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;
FolderReader::~FolderReader() = default;

Result<FolderReader> FolderReader::open(const std::string& folder) {
  auto handle = std::make_unique<Handle>();
  handle->dir = ::opendir(folder.c_str());
  if (!handle->dir) return fail(errno_text(errno));
  return FolderReader(std::move(handle));
}

std::optional<FolderItem> FolderReader::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle_->dir);
    if (!entry) return std::nullopt;  // the end, or a failure the system cannot step past
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderItem item{std::string(name), entry->d_type == DT_DIR};
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      item.is_dir = ::fstatat(::dirfd(handle_->dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    return item;
  }
}

std::optional<std::uint64_t> FolderReader::size_of(const FolderItem& item) const {
  struct stat st{};
  if (::fstatat(::dirfd(handle_->dir), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // Folders and links report no size of their own, as a folder enumeration shows them.
  if (!S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<FileKind> stat_follow(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_text(errno));
  return FileKind{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

bool is_folder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> read_prefix(const std::string& path, std::size_t limit) {
  const Fd fd = open_for_reading(path);
  if (!fd.ok()) return fail(errno_text(errno));
  std::string bytes;
  if (!read_up_to(fd.get(), limit, bytes)) return fail(errno_text(errno));
  return bytes;
}

std::optional<std::string> read_small_file(const std::string& path, std::uint64_t limit) {
  const Fd fd = open_for_reading(path);
  if (!fd.ok()) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  // One byte past the limit tells a file that grew since its size was read.
  if (!read_up_to(fd.get(), static_cast<std::size_t>(limit) + 1, bytes) || bytes.size() > limit) return std::nullopt;
  return bytes;
}

std::optional<WriteError> write_no_follow(const std::string& parent, std::string_view name, std::string_view content) {
  const auto folder_error = [](int code) { return WriteError{WriteError::Stage::Folders, errno_text(code)}; };
  const auto file_error = [](int code) { return WriteError{WriteError::Stage::File, errno_text(code)}; };
  if (parent.empty() || parent.front() != '/') return folder_error(EINVAL);

  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return folder_error(errno);
  std::size_t pos = 1;
  while (pos < parent.size()) {
    std::size_t end = parent.find('/', pos);
    if (end == std::string::npos) end = parent.size();
    const std::string part = parent.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(dir.get(), part.c_str(), kStep);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return folder_error(errno);
      next = ::openat(dir.get(), part.c_str(), kStep);
    }
    if (next < 0) return folder_error(errno);
    dir = Fd(next);
  }

  const std::string file_name(name);
  const Fd file(::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file.ok()) return file_error(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace fs_io
