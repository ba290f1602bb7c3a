#include "platform/posix/rename_no_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

NoReplaceMove rename_no_replace(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return NoReplaceMove::Moved;
  if (errno == EEXIST) return NoReplaceMove::Taken;
  if (errno == ENOENT) return NoReplaceMove::NoSource;
  // EINVAL: the file system knows no RENAME_NOREPLACE; ENOSYS: the kernel no renameat2.
  if (errno == EINVAL || errno == ENOSYS) return no_replace_move_by_link(folder, from, to);
  return NoReplaceMove::Failed;
}

NoReplaceMove no_replace_move_by_link(int folder, const char* from, const char* to) {
  struct stat info {};
  if (::fstatat(folder, from, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? NoReplaceMove::NoSource : NoReplaceMove::Failed;

  if (!S_ISDIR(info.st_mode)) {
    // Without AT_SYMLINK_FOLLOW a link is linked as itself, not its target.
    if (::linkat(folder, from, folder, to, 0) != 0) {
      if (errno == EEXIST) return NoReplaceMove::Taken;
      return errno == ENOENT ? NoReplaceMove::NoSource : NoReplaceMove::Failed;
    }
    (void)::unlinkat(folder, from, 0);
    return NoReplaceMove::Moved;
  }

  // A folder cannot be linked, but rename replaces an empty folder by a folder:
  // the empty one made here holds the name until the rename.
  if (::mkdirat(folder, to, 0700) != 0) return errno == EEXIST ? NoReplaceMove::Taken : NoReplaceMove::Failed;
  if (::renameat(folder, from, folder, to) == 0) return NoReplaceMove::Moved;
  const int failure = errno;
  (void)::unlinkat(folder, to, AT_REMOVEDIR);
  errno = failure;
  return failure == ENOENT ? NoReplaceMove::NoSource : NoReplaceMove::Failed;
}

}  // namespace platform
