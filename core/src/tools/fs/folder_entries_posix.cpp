/*
 * Walks a folder through a DIR stream, which takes over the descriptor in adopt and is closed with
 * the state.
 */
#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/unique_fd.hpp"
#include "tools/fs/folder_entries.hpp"

namespace fs_io {

struct FolderEntries::State {
  DIR* dir = nullptr;
  ~State() {
    if (dir) ::closedir(dir);
  }
};

FolderEntries::FolderEntries(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderEntries::FolderEntries(FolderEntries&&) noexcept = default;
FolderEntries& FolderEntries::operator=(FolderEntries&&) noexcept = default;
FolderEntries::~FolderEntries() = default;

Result<FolderEntries> FolderEntries::adopt(platform::UniqueFd fd) {
  auto state = std::make_unique<State>();
  state->dir = ::fdopendir(fd.get());
  // The descriptor is released only after success, so on failure `fd` still owns it.
  if (!state->dir) return fail(std::system_category().message(errno));
  (void)fd.release();  // the folder stream owns it now
  return FolderEntries(std::move(state));
}

int FolderEntries::fd() const { return ::dirfd(state_->dir); }

// The folder stream keeps its own descriptor until it is closed: a copy is taken.
platform::UniqueFd FolderEntries::release() && { return platform::UniqueFd(::fcntl(fd(), F_DUPFD_CLOEXEC, 0)); }

std::optional<FolderEntry> FolderEntries::next() {
  // A null from readdir means the end or an error, and both end the walk. The name points into the
  // stream's own storage, so a caller must copy it to keep it.
  const dirent* entry = ::readdir(state_->dir);
  if (!entry) return std::nullopt;
  return FolderEntry{entry->d_name, entry->d_type};
}

}  // namespace fs_io
