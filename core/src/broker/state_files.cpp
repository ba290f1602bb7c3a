#include "broker/state_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/posix/rename_no_replace.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "result.hpp"

namespace {

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::expected<platform::UniqueFd, StateFileError> open_state_file(const std::filesystem::path& file, int flags,
                                                                   mode_t create_mode) {
  // O_NONBLOCK keeps a named pipe without a writer (or a device) from holding the
  // open; on the regular file that is kept it changes nothing.
  const int all_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  platform::UniqueFd opened(platform::retry_on_interrupt([&] { return ::open(file.c_str(), all_flags, create_mode); }));
  if (!opened.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(StateFileError::Missing);  // no such name
    if (errno == EACCES || errno == EPERM) return std::unexpected(StateFileError::Refused);
    return std::unexpected(StateFileError::Unusable);  // ELOOP for a link, EISDIR, ENXIO for a socket...
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(StateFileError::Unusable);
  return opened;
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
    const ssize_t got = platform::retry_on_interrupt([&] { return ::read(fd, bytes.data() + had, want); });
    if (got < 0) return std::nullopt;
    bytes.resize(had + static_cast<std::size_t>(got));
    if (bytes.size() > max) return std::nullopt;
    if (got == 0) return bytes;
  }
}

std::expected<std::string, StateFileError> read_state_file(const std::filesystem::path& file, std::size_t max) {
  KELMO_TRY(opened, open_state_file(file, O_RDONLY));
  auto bytes = read_bounded(opened->get(), max);
  if (!bytes) return std::unexpected(StateFileError::Unusable);
  return std::move(*bytes);
}

bool is_replacement_temp_name(std::string_view entry, std::string_view name) {
  constexpr std::size_t kRandom = 6;
  if (entry.size() != name.size() + 1 + kRandom || !entry.starts_with(name) || entry[name.size()] != '.') return false;
  return std::ranges::all_of(entry.substr(name.size() + 1), is_ascii_alnum);
}

void remove_replacement_temps(const std::filesystem::path& folder, std::string_view name) {
  platform::UniqueFd opened(
      platform::retry_on_interrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!opened.valid()) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(opened.get()), ::closedir);
  if (!listing) return;
  const int fd = opened.release();  // closed with the listing from here on
  while (const dirent* entry = ::readdir(listing.get())) {
    // A folder of that name is no leftover: unlinkat without AT_REMOVEDIR refuses it.
    if (is_replacement_temp_name(entry->d_name, name)) ::unlinkat(fd, entry->d_name, 0);
  }
}

bool set_aside(const std::filesystem::path& folder, const std::string& name, const std::string& aside) {
  const platform::UniqueFd held(
      platform::retry_on_interrupt([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!held.valid()) return false;
  for (int number = 0; number < ASIDE_NAMES; ++number) {
    const std::string to = number == 0 ? aside : aside + "." + std::to_string(number);
    switch (platform::rename_no_replace(held.get(), name.c_str(), to.c_str())) {
      case platform::NoReplaceMove::Moved:
      case platform::NoReplaceMove::NoSource: return true;
      case platform::NoReplaceMove::Taken: continue;
      case platform::NoReplaceMove::Failed: return false;
    }
  }
  return false;
}
