/*
 * Resolves a path by hand, holding a descriptor for the current folder and opening the next name
 * relative to it. names_of validates and splits the path before anything is opened, step_into
 * advances by one folder, and the last name is left to the caller or opened with the caller's
 * flags. Failures travel back as errno values.
 */
#include "platform/posix/no_follow_walk.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/posix/retry_on_interrupt.hpp"
#include "result.hpp"

namespace platform {
namespace {

// O_PATH lets the walk pass through folders it may search but not read. O_DIRECTORY is needed
// beside it, because O_PATH with O_NOFOLLOW alone would open a symbolic link itself.
constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names of an absolute path, empty and "." names skipped; none when one is
// ".." or the path is not absolute.
std::optional<std::vector<std::string_view>> names_of(std::string_view path) {
  // Names later go to the system as C strings, so an embedded NUL would cut one short and open a
  // different object.
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name == "..") return std::nullopt;
    // "/a//./b" gives "a" and "b".
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

// Opens one folder of the walk, making it first when asked and it is missing.
WalkResult<UniqueFd> step_into(int folder, const std::string& name, bool make_folders) {
  int fd = open_at(folder, name.c_str(), kFolderStep);
  if (fd < 0 && errno == ENOENT && make_folders) {
    // EEXIST is no failure: another process may have made the name since the first open. The
    // second open applies the same flags, so a link put there is still refused.
    if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    fd = open_at(folder, name.c_str(), kFolderStep);
  }
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

}  // namespace

int open_at(int folder, const char* name, int flags, mode_t mode) {
  return retry_on_interrupt([&] { return ::openat(folder, name, flags, mode); });
}

WalkResult<OpenParent> open_parent_no_follow(std::string_view path, bool make_folders) {
  const auto names = names_of(path);
  if (!names || names->empty()) return std::unexpected(EINVAL);
  UniqueFd folder(open_at(AT_FDCWD, "/", kFolderStep));
  if (!folder.valid()) return std::unexpected(errno);
  // Stops before the last name: for "/a/b/c" it opens "a" and "b" and returns "c" unopened.
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    KELMO_TRY(next, step_into(folder.get(), std::string((*names)[i]), make_folders));
    folder = std::move(*next);
  }
  return OpenParent{std::move(folder), std::string(names->back())};
}

WalkResult<UniqueFd> open_no_follow(std::string_view path, const WalkOptions& options) {
  const int flags = options.last_flags | O_NOFOLLOW | O_CLOEXEC;
  const auto names = names_of(path);
  if (!names) return std::unexpected(EINVAL);
  if (names->empty()) {
    // The root already exists, and openat refuses O_CREAT on a directory.
    const int fd = open_at(AT_FDCWD, "/", flags & ~O_CREAT);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }
  KELMO_TRY(parent, open_parent_no_follow(path, options.make_folders));
  const int fd = open_at(parent->folder.get(), parent->name.c_str(), flags, options.create_mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

}  // namespace platform
