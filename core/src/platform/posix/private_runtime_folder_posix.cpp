/*
 * Finds or makes a per-user folder for runtime files and accepts it only if it belongs to the
 * effective user and is closed to everyone else. Both public functions compute the same path and
 * pass it through checked; only the first creates the folder.
 */
#include "platform/private_runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace platform {

namespace {

std::filesystem::path folder_path(std::string_view name, uid_t uid) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored. The fallback adds the user id because /tmp is shared: "x" for
  // user 1000 becomes "/tmp/x-1000".
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / name;
  // /tmp's sticky bit keeps others from replacing a folder we own there.
  return std::filesystem::path("/tmp") / fmt::format("{}-{}", name, uid);
}

Result<std::filesystem::path> checked(const std::filesystem::path& folder, uid_t uid) {
  struct stat info {};
  // lstat examines a symbolic link itself, so a link to a folder fails the next test.
  if (::lstat(folder.c_str(), &info) != 0) return fail(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
  if (!S_ISDIR(info.st_mode)) return fail(fmt::format("{}: not a folder", folder.string()));
  if (info.st_uid != uid) return fail(fmt::format("{}: owned by another user", folder.string()));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail(fmt::format("{}: open to other users", folder.string()));
  return folder;
}

}  // namespace

Result<std::filesystem::path> private_runtime_folder(std::string_view name) {
  const uid_t uid = ::geteuid();
  const std::filesystem::path folder = folder_path(name, uid);
  // An existing folder goes on to the same checks; its mode is not repaired, so 0750 is refused.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
  return checked(folder, uid);
}

std::optional<std::filesystem::path> existing_private_runtime_folder(std::string_view name) {
  const uid_t uid = ::geteuid();
  auto folder = checked(folder_path(name, uid), uid);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

}  // namespace platform
