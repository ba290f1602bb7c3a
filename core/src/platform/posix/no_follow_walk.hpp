#pragma once
// Opens exactly the object an absolute path names, walking from "/" one name at
// a time with O_NOFOLLOW: a name that is, or has just become, a symbolic link
// fails (ELOOP or ENOTDIR) instead of being followed. Every file operation on a
// path the broker decided on goes through here, so what is opened is what was
// checked, whatever a second process does to the folders meanwhile.
#include <fcntl.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.hpp"

namespace platform {

// errno of the step that failed.
template <typename T>
using WalkResult = std::expected<T, int>;

// openat(2), tried again when a signal interrupts it.
int open_at(int folder, const char* name, int flags, mode_t mode = 0);

struct WalkOptions {
  // Flags for the last name (O_NOFOLLOW and O_CLOEXEC are always added).
  int last_flags = O_PATH;
  mode_t create_mode = 0666;  // used when last_flags holds O_CREAT
  // Missing folders along the way are made (with 0777 before the umask).
  bool make_folders = false;
};

// The path must be absolute; empty and "." names are skipped, and ".." is
// refused with EINVAL, since a checked path never holds one. "/" opens the root.
WalkResult<UniqueFd> open_no_follow(std::string_view path, const WalkOptions& options = {});

struct OpenParent {
  UniqueFd folder;   // the parent, opened with O_PATH | O_DIRECTORY
  std::string name;  // the last name, to open relative to `folder`
};
// Opens the folder that holds the last name of `path` (making missing folders
// when asked); fails with EINVAL for "/" itself.
WalkResult<OpenParent> open_parent_no_follow(std::string_view path, bool make_folders = false);

}  // namespace platform
