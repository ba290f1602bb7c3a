#include "broker/state_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::expected<platform::UniqueFd, StateFileError> open_state_file(int folder, const char* name, int flags,
                                                                   mode_t create_mode) {
  // O_NONBLOCK keeps a named pipe without a writer (or a device) from holding the
  // open; on the regular file that is kept it changes nothing.
  const int all_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::openat(folder, name, all_flags, create_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::unexpected(StateFileError::Missing);
    if (errno == EACCES || errno == EPERM) return std::unexpected(StateFileError::Refused);
    return std::unexpected(StateFileError::Unusable);  // ELOOP for a link, EISDIR, ENXIO for a socket...
  }
  platform::UniqueFd file(fd);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(StateFileError::Unusable);
  return file;
}

std::optional<std::string> read_bounded(int fd, std::size_t max) {
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > max) return std::nullopt;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  // The size is only a hint: the file may grow while it is read, so the reading
  // itself stops one byte past the bound.
  for (;;) {
    const std::size_t want = std::min<std::size_t>(std::size_t{64} << 10, max + 1 - bytes.size());
    const std::size_t had = bytes.size();
    bytes.resize(had + want);
    ssize_t got;
    do {
      got = ::read(fd, bytes.data() + had, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    bytes.resize(had + static_cast<std::size_t>(got));
    if (bytes.size() > max) return std::nullopt;
    if (got == 0) return bytes;
  }
}

std::expected<std::string, StateFileError> read_state_file(int folder, const char* name, std::size_t max) {
  auto file = open_state_file(folder, name, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_bounded(file->get(), max);
  if (!bytes) return std::unexpected(StateFileError::Unusable);
  return std::move(*bytes);
}

bool is_replacement_temp_name(std::string_view entry, std::string_view name) {
  constexpr std::size_t kRandom = 6;
  if (entry.size() != name.size() + 1 + kRandom || !entry.starts_with(name) || entry[name.size()] != '.') return false;
  return std::ranges::all_of(entry.substr(name.size() + 1), is_ascii_alnum);
}

void remove_replacement_temps(int folder, std::string_view name) {
  int listing_fd;
  do {
    listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (listing_fd < 0 && errno == EINTR);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    // A folder of that name is no leftover: unlinkat without AT_REMOVEDIR refuses it.
    if (is_replacement_temp_name(entry->d_name, name)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

bool set_aside(const std::filesystem::path& folder, const std::string& name, const std::string& aside) {
  const std::filesystem::path from = folder / name;
  const std::filesystem::path to = folder / aside;
  if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return true;
  // rename replaces a file by a file and an empty folder by a folder; an older
  // `aside` of the other kind (or a folder that is empty) goes first.
  if (errno != EISDIR && errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(to.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode) ? ::rmdir(to.c_str()) != 0 : ::unlink(to.c_str()) != 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT;
}
