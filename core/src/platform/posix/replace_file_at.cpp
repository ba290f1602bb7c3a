#include "platform/posix/replace_file_at.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/posix/no_follow_walk.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "result.hpp"

namespace platform {
namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 7;  // "." and six letters, as mkostemp's XXXXXX
constexpr int kNameAttempts = 100;

// "<name>.XXXXXX" with a fresh suffix. A name too long to take the suffix loses
// its tail, cut where a UTF-8 character starts.
std::string new_file_name(std::string_view name) {
  std::size_t keep = std::min(name.size(), static_cast<std::size_t>(NAME_MAX) - kSuffixLength);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string out(name.substr(0, keep));
  out += '.';
  for (std::size_t i = 1; i < kSuffixLength; ++i)
    out += kNameLetters[arc4random_uniform(static_cast<std::uint32_t>(kNameLetters.size()))];
  return out;
}

// The new file while it is written: removed again unless it was renamed into place.
class NewFile {
 public:
  NewFile(int folder, std::string name, UniqueFd fd, RunningWrites::Write& write)
      : folder_(folder), name_(std::move(name)), fd_(std::move(fd)), write_(write) {}
  NewFile(NewFile&& other) noexcept
      : folder_(other.folder_), name_(std::exchange(other.name_, {})), fd_(std::move(other.fd_)), write_(other.write_) {}
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile() {
    if (name_.empty()) return;
    // Removed before the close is told, so that a close giving up meanwhile removes it too.
    ::unlinkat(folder_, name_.c_str(), 0);
    write_.new_file_gone();
  }

  int fd() const { return fd_.get(); }
  std::expected<void, int> rename_over(const std::string& target) {
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
      const int failure = errno;
      return std::unexpected(write_.given_up() ? ECANCELED : failure);
    }
    name_.clear();
    write_.new_file_gone();
    return {};
  }

 private:
  int folder_;
  std::string name_;
  UniqueFd fd_;
  RunningWrites::Write& write_;
};

std::expected<NewFile, int> create_new_file(RunningWrites::Write& write, int folder, std::string_view name,
                                            mode_t mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = new_file_name(name);
    UniqueFd fd(open_at(folder, temp.c_str(), kNewFileFlags, mode));
    if (fd.valid()) {
      NewFile file(folder, temp, std::move(fd), write);
      if (!write.new_file_made(folder, std::move(temp))) return std::unexpected(ECANCELED);
      return file;
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The rename reaches the disk with the folder's own sync. Best effort: the new
// content is in place by now, and a failure here cannot take that back.
void sync_folder(int folder) {
  const UniqueFd readable(open_at(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) (void)::fsync(readable.get());
}

}  // namespace

std::expected<void, int> replace_file_at(int folder, std::string_view name, std::string_view bytes,
                                         mode_t new_file_mode, RunningWrites& writes) {
  // Ends (and the close may go on) only once the new file is in place or removed.
  auto write = writes.begin();
  if (!write) return std::unexpected(ECANCELED);
  const std::string target(name);
  struct stat old{};
  const bool replaces_file = ::fstatat(folder, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  // Private until it has the old file's bits, which may be narrower than the umask's.
  KELMO_TRY(file, create_new_file(*write, folder, name, replaces_file ? S_IRUSR | S_IWUSR : new_file_mode));
  if (replaces_file && ::fchmod(file->fd(), old.st_mode & 0777) != 0) return std::unexpected(errno);
  if (auto written = write_all(file->fd(), bytes); !written) return written;
  if (::fsync(file->fd()) != 0) return std::unexpected(errno);
  if (auto renamed = file->rename_over(target); !renamed) return renamed;
  sync_folder(folder);
  return {};
}

}  // namespace platform
