/*
 * Gives a run a name of its own by creating a claim file and holding an flock on its open
 * descriptor. take_new creates and locks a file, while take_abandoned opens an existing one and
 * succeeds only when its lock is free. Both look at the link count after locking, since the file
 * may be unlinked between open and flock. The descriptor then moves into the RunClaim, whose
 * destruction releases the lock but leaves the file; remove_claim_file is a separate call.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"
#include "platform/run_claim.hpp"

namespace platform {

namespace {

// A claim that a later start found before its run had locked it may be taken
// and removed in between: the run then tries another name.
constexpr int kNameAttempts = 8;

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Without the kernel's randomness the pid beside it still tells live runs apart.
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::filesystem::path claim_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + std::string(kRunClaimSuffix));
}

// A lock on an unlinked file guards nothing: the path is free, and another run may create a new
// file there. A failing fstat counts as unlinked.
bool still_linked(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

}  // namespace

struct RunClaim::Lock {
  UniqueFd fd;
};

RunClaim::RunClaim(std::filesystem::path folder, std::string name, std::unique_ptr<Lock> lock)
    : folder_(std::move(folder)), name_(std::move(name)), lock_(std::move(lock)) {}
RunClaim::RunClaim(RunClaim&&) noexcept = default;
RunClaim& RunClaim::operator=(RunClaim&&) noexcept = default;
RunClaim::~RunClaim() = default;

Result<RunClaim> RunClaim::take_new(const std::filesystem::path& folder, std::string_view prefix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = fmt::format("{}{}-{:016x}", prefix, ::getpid(), random_bits());
    const auto path = claim_path(folder, name);
    // O_EXCL lets one creator alone win a name; a loser sees EEXIST and draws new bits. flock
    // needs no write access, so O_RDONLY will do.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;
      return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    }
    if (!still_linked(fd.get())) continue;
    return RunClaim(folder, std::move(name), std::make_unique<Lock>(std::move(fd)));
  }
  return fail(fmt::format("{}: no name of this run's own could be locked", folder.string()));
}

std::optional<RunClaim> RunClaim::take_abandoned(const std::filesystem::path& folder, std::string_view name) {
  // O_NONBLOCK keeps the open from waiting when a FIFO has this name; the S_ISREG check then
  // refuses it.
  UniqueFd fd(::open(claim_path(folder, name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  // Another start that took it first has ended its run's leftovers already.
  if (!still_linked(fd.get())) return std::nullopt;
  return RunClaim(folder, std::string(name), std::make_unique<Lock>(std::move(fd)));
}

void RunClaim::remove_claim_file() { ::unlink(claim_path(folder_, name_).c_str()); }

}  // namespace platform
