#include <dirent.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "tools/fs/folder_entries.hpp"

namespace fs_io {

struct FolderEntries::State {
  platform::UniqueFd fd;
  std::size_t at = 0;   // the next record in buffer
  std::size_t end = 0;  // one past the last record read
  bool done = false;
  // As large as readdir's own, so a big folder takes as few calls; left
  // uninitialised, it is only read where the system wrote.
  alignas(dirent64) std::array<char, 32768> buffer;
};

FolderEntries::FolderEntries(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderEntries::FolderEntries(FolderEntries&&) noexcept = default;
FolderEntries& FolderEntries::operator=(FolderEntries&&) noexcept = default;
FolderEntries::~FolderEntries() = default;

Result<FolderEntries> FolderEntries::adopt(platform::UniqueFd fd) {
  if (!fd.valid()) return fail(std::system_category().message(EBADF));
  std::unique_ptr<State> state(new State);
  state->fd = std::move(fd);
  return FolderEntries(std::move(state));
}

int FolderEntries::fd() const { return state_->fd.get(); }

platform::UniqueFd FolderEntries::release() && { return std::move(state_->fd); }

std::optional<FolderEntry> FolderEntries::next() {
  State& s = *state_;
  if (s.at >= s.end) {
    if (s.done) return std::nullopt;
    const ssize_t n =
        platform::retry_on_interrupt([&] { return ::getdents64(s.fd.get(), s.buffer.data(), s.buffer.size()); });
    if (n <= 0) {
      s.done = true;
      return std::nullopt;
    }
    s.at = 0;
    s.end = static_cast<std::size_t>(n);
  }
  // Fields are copied out of the records rather than read through a cast.
  const char* record = s.buffer.data() + s.at;
  unsigned short length = 0;
  std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
  unsigned char type = DT_UNKNOWN;
  std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof type);
  s.at += length;
  return FolderEntry{record + offsetof(dirent64, d_name), type};
}

}  // namespace fs_io
