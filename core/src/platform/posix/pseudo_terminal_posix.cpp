// The pseudo-terminal over POSIX ptys. The controlling side is non-blocking so
// that the reader can wait in poll() and the writer can give up on a terminal
// that stops taking input instead of holding the window forever.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/pseudo_terminal.hpp"
#include "platform/posix/unique_fd.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the writer waits for a terminal that takes no more input.
constexpr auto kInputStall = std::chrono::seconds(3);

std::string errno_text(int err) { return std::generic_category().message(err); }
Unexpected fail_errno(int err = errno) { return fail(errno_text(err)); }

Result<UniqueFd> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return fail_errno();
  return UniqueFd(copy);
}

class PosixReader final : public PtyReader {
 public:
  explicit PosixReader(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      // Linux answers EIO once every program has let go of the child's side.
      if (errno == EIO) return 0;
      if (errno != EAGAIN) return fail_errno();
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return fail_errno();
    }
  }

 private:
  UniqueFd fd_;
};

class PosixWriter final : public PtyWriter {
 public:
  explicit PosixWriter(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<void> write_all(std::string_view bytes) override {
    auto deadline = Clock::now() + kInputStall;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        deadline = Clock::now() + kInputStall;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return fail_errno();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail(fmt::format("터미널이 입력을 받지 않습니다: {}", errno_text(EAGAIN)));
      pollfd p{fd_.get(), POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      // A hung-up terminal reports POLLHUP without room; wait a little instead of spinning.
      if (ready > 0 && !(p.revents & POLLOUT)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  // Writes go straight to the terminal; nothing is held back.
  Result<void> flush() override { return {}; }

 private:
  UniqueFd fd_;
};

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    if (waited_) return;
    // Reap it whenever it ends, so that it does not linger as a zombie.
    try {
      std::thread([pid = pid_] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
  }

  Result<std::uint32_t> wait() override {
    waited_ = true;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return fail_errno();
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return fail(fmt::format("알 수 없는 종료 상태 {}", status));
  }

 private:
  pid_t pid_;
  bool waited_ = false;
};

class PosixMaster final : public PtyMaster {
 public:
  explicit PosixMaster(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<void> resize(TermSize size) override {
    winsize ws{size.rows, size.cols, 0, 0};
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) < 0) return fail_errno();
    return {};
  }

  Result<std::unique_ptr<PtyReader>> open_reader() override {
    auto copy = duplicate(fd_.get());
    if (!copy) return fail(copy.error());
    return std::make_unique<PosixReader>(std::move(*copy));
  }

  Result<std::unique_ptr<PtyWriter>> take_writer() override {
    if (writer_taken_) return fail("입력은 이미 넘겨졌습니다.");
    auto copy = duplicate(fd_.get());
    if (!copy) return fail(copy.error());
    writer_taken_ = true;
    return std::make_unique<PosixWriter>(std::move(*copy));
  }

  void hang_up() override {
    const pid_t own = ::getsid(0);
    for (const pid_t group : {::tcgetsid(fd_.get()), ::tcgetpgrp(fd_.get())})
      if (group > 1 && group != own) ::kill(-group, SIGHUP);
  }

 private:
  UniqueFd fd_;
  bool writer_taken_ = false;
};

class PosixChildSide final : public PtyChildSide {
 public:
  explicit PosixChildSide(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looks a bare name up on this program's search path, as execvp would.
Result<std::string> resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string_view search = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = search.find(':', start);
    const std::string folder(search.substr(start, end == std::string_view::npos ? search.npos : end - start));
    std::string candidate = folder.empty() ? name : folder + "/" + name;
    if (is_executable_file(candidate)) {
      // The child changes folder before it starts the program.
      if (candidate.front() != '/') candidate = (std::filesystem::current_path() / candidate).string();
      return candidate;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fail_errno(ENOENT);
}

// What the child reports through the pipe when it cannot start the program.
struct StartFault {
  int step;
  int err;
};
constexpr std::array<const char*, 5> kStepNames{"setsid", "controlling terminal", "standard streams", "chdir", "exec"};

[[noreturn]] void child_fails(int pipe_fd, int step) {
  const StartFault fault{step, errno};
  [[maybe_unused]] const auto n = ::write(pipe_fd, &fault, sizeof fault);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_program(int tty, int pipe_fd, const char* path, char* const* argv, char* const* envp,
                                 const char* cwd, int cwd_folder) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  if (::setsid() < 0) child_fails(pipe_fd, 0);
  if (::ioctl(tty, TIOCSCTTY, 0) < 0) child_fails(pipe_fd, 1);
  for (int target = 0; target <= 2; ++target)
    if (::dup2(tty, target) < 0) child_fails(pipe_fd, 2);
  if (tty > 2) ::close(tty);
  if ((cwd_folder >= 0 ? ::fchdir(cwd_folder) : ::chdir(cwd)) < 0) child_fails(pipe_fd, 3);
  // Descriptors that other parts of the program opened without close-on-exec stay behind.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  child_fails(pipe_fd, 4);
}

}  // namespace

Result<PtyPair> open_pty(TermSize size) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) return fail_errno();
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return fail_errno();
  std::array<char, 128> name{};
  if (const int err = ::ptsname_r(master.get(), name.data(), name.size())) return fail_errno(err);
  UniqueFd child(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!child.valid()) return fail_errno();
  winsize ws{size.rows, size.cols, 0, 0};
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) return fail_errno();
  const int flags = ::fcntl(master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0) return fail_errno();
  return PtyPair{std::make_unique<PosixMaster>(std::move(master)), std::make_unique<PosixChildSide>(std::move(child))};
}

Result<std::unique_ptr<ChildProcess>> start_program(PtyChildSide& child_side, const ProgramStart& start) {
  const int tty = static_cast<PosixChildSide&>(child_side).fd();
  auto path = resolve_program(start.program);
  if (!path) return fail(path.error());

  // Everything the child needs is built before the fork.
  std::vector<std::string> arg_texts{start.program};
  arg_texts.insert(arg_texts.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : start.environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return fail_errno();
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);

  // No signal handler of this program may run in the child before exec.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) become_program(tty, report_write.get(), path->c_str(), argv.data(), envp.data(), start.cwd.c_str(),
                              start.cwd_folder);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return fail_errno(fork_errno);
  report_write.reset();

  StartFault fault{};
  ssize_t got;
  while ((got = ::read(report_read.get(), &fault, sizeof fault)) < 0 && errno == EINTR) {
  }
  if (got == 0) return std::make_unique<PosixChild>(pid);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof fault)) return fail("프로그램의 시작을 알 수 없습니다.");
  return fail(fmt::format("{}: {}", kStepNames.at(static_cast<std::size_t>(fault.step)), errno_text(fault.err)));
}

}  // namespace platform
