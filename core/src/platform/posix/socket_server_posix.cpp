#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/socket_server.hpp"

namespace platform {

namespace {

constexpr auto kLookAgain = std::chrono::milliseconds(10);

Unexpected fail_at(const std::filesystem::path& socket, std::string_view why) {
  return fail(fmt::format("{}: {}", socket.string(), why));
}

// Who listens on the socket, as the kernel recorded at listen(); none when nothing does.
Result<std::optional<ucred>> listener_of(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.size() >= sizeof address.sun_path) return fail_at(socket, "path too long for a socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fail_at(socket, std::strerror(errno));
  // Without blocking: a listener that is stopped with a full backlog answers EAGAIN.
  const int connected = retry_on_interrupt(
      [&] { return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); });
  if (connected != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return std::nullopt;
    return fail_at(socket, std::strerror(errno));
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return fail_at(socket, std::strerror(errno));
  return peer;
}

// Signals the listener to end, SIGKILL after `patience`; true once it no longer
// listens (another listener in its place counts: the one signalled is gone).
bool wait_for_end(const std::filesystem::path& socket, pid_t pid, std::chrono::milliseconds patience) {
  for (const int signal : std::array{SIGTERM, SIGKILL}) {
    ::kill(pid, signal);
    // A stopped process takes its SIGTERM only once it is continued.
    if (signal == SIGTERM) ::kill(pid, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const auto listening = listener_of(socket);
      if (listening && (!*listening || (*listening)->pid != pid)) return true;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kLookAgain);
    }
  }
  return false;
}

// Removes the socket file, and nothing else that may have taken its name.
void remove_socket_file(const std::filesystem::path& socket) {
  struct stat info {};
  if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socket.c_str());
}

}  // namespace

Result<void> end_socket_server(const std::filesystem::path& socket, std::chrono::milliseconds patience) {
  KELMO_TRY(listener, listener_of(socket));
  if (*listener) {
    if ((*listener)->uid != ::geteuid()) return fail_at(socket, "listened on by another user");
    const pid_t pid = (*listener)->pid;
    if (pid <= 1 || pid == ::getpid()) return fail_at(socket, "listened on by no process that may be ended");
    if (!wait_for_end(socket, pid, patience)) return fail_at(socket, fmt::format("process {} did not end", pid));
  }
  remove_socket_file(socket);
  return {};
}

}  // namespace platform
