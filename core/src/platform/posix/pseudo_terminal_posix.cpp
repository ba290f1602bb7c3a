// The pseudo-terminal over POSIX ptys. The controlling side is non-blocking so
// that the reader and the writer wait in poll(), beside the latches that end
// their waits when the terminal is hung up or the writer interrupted.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/pseudo_terminal.hpp"
#include "platform/posix/retry_on_interrupt.hpp"
#include "platform/posix/unique_fd.hpp"
#include "result.hpp"

namespace platform {
namespace {

// How often the writer looks again at a terminal that nobody holds any more.
constexpr int kHungUpRetryMs = 250;

std::string errno_text(int err) { return std::generic_category().message(err); }
Unexpected fail_errno(int err = errno) { return fail(errno_text(err)); }

Result<UniqueFd> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return fail_errno();
  return UniqueFd(copy);
}

// A signal that any number of polls can watch: once set, its descriptor stays readable.
class Latch {
 public:
  static Result<std::unique_ptr<Latch>> create() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) return fail_errno();
    return std::make_unique<Latch>(UniqueFd(fds[0]), UniqueFd(fds[1]));
  }
  Latch(UniqueFd read_end, UniqueFd write_end) : read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}

  void set() {
    if (set_.exchange(true)) return;
    [[maybe_unused]] const auto n = ::write(write_end_.get(), "!", 1);
  }
  bool is_set() const { return set_.load(); }
  pollfd watch() const { return {read_end_.get(), POLLIN, 0}; }

 private:
  std::atomic<bool> set_{false};
  UniqueFd read_end_;
  UniqueFd write_end_;
};

bool wait_ready(std::span<pollfd> fds, int timeout_ms) {
  return ::poll(fds.data(), fds.size(), timeout_ms) >= 0 || errno == EINTR;
}

class PosixReader final : public PtyReader {
 public:
  PosixReader(UniqueFd fd, std::shared_ptr<const Latch> hung_up) : fd_(std::move(fd)), hung_up_(std::move(hung_up)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      if (hung_up_->is_set()) return 0;
      const ssize_t n = retry_on_interrupt([&] { return ::read(fd_.get(), buffer.data(), buffer.size()); });
      if (n >= 0) return static_cast<std::size_t>(n);
      // Linux answers EIO once every program has let go of the child's side.
      if (errno == EIO) return 0;
      if (errno != EAGAIN) return fail_errno();
      std::array<pollfd, 2> fds{pollfd{fd_.get(), POLLIN, 0}, hung_up_->watch()};
      if (!wait_ready(fds, -1)) return fail_errno();
    }
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<const Latch> hung_up_;
};

class PosixWriter final : public PtyWriter {
 public:
  PosixWriter(UniqueFd fd, std::shared_ptr<const Latch> hung_up, std::unique_ptr<Latch> interrupted)
      : fd_(std::move(fd)), hung_up_(std::move(hung_up)), interrupted_(std::move(interrupted)) {}

  Result<std::size_t> write_some(std::string_view bytes) override {
    for (;;) {
      if (hung_up_->is_set() || interrupted_->is_set()) return 0;
      const ssize_t n = retry_on_interrupt([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) return fail_errno();
      std::array<pollfd, 3> fds{pollfd{fd_.get(), POLLOUT, 0}, hung_up_->watch(), interrupted_->watch()};
      if (!wait_ready(fds, -1)) return fail_errno();
      // A terminal that no program holds any more reports POLLHUP without room:
      // wait for the latches instead, looking at the terminal again now and then.
      const bool abandoned = (fds[0].revents & POLLHUP) && !(fds[0].revents & POLLOUT);
      if (abandoned && !wait_ready(std::span(fds).subspan(1), kHungUpRetryMs)) return fail_errno();
    }
  }

  void interrupt() override { interrupted_->set(); }

 private:
  UniqueFd fd_;
  std::shared_ptr<const Latch> hung_up_;
  std::unique_ptr<Latch> interrupted_;
};

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    if (waited_) return;
    // Reap it whenever it ends, so that it does not linger as a zombie.
    try {
      std::thread([pid = pid_] { retry_on_interrupt([pid] { return ::waitpid(pid, nullptr, 0); }); }).detach();
    } catch (const std::system_error&) {
    }
  }

  Result<std::uint32_t> wait() override {
    waited_ = true;
    int status = 0;
    if (retry_on_interrupt([&] { return ::waitpid(pid_, &status, 0); }) < 0) return fail_errno();
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return fail(fmt::format("알 수 없는 종료 상태 {}", status));
  }

 private:
  pid_t pid_;
  bool waited_ = false;
};

#ifdef __linux__
bool holds_as_standard_stream(pid_t pid, dev_t terminal) {
  for (int stream = 0; stream <= 2; ++stream) {
    struct stat st {};
    const auto link = fmt::format("/proc/{}/fd/{}", pid, stream);
    if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == terminal) return true;
  }
  return false;
}

// A job that an ended shell left running has lost its controlling terminal, so
// neither the session nor the foreground group reaches it; its standard streams
// still name the terminal. Members of `signalled` groups already have their SIGHUP.
void hang_up_holders(dev_t terminal, std::span<const pid_t> signalled) {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name(entry->d_name);
    pid_t pid = 0;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size() || pid <= 1 || pid == self) continue;
    if (!holds_as_standard_stream(pid, terminal) || std::ranges::count(signalled, ::getpgid(pid)) > 0) continue;
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);  // a stopped job takes its SIGHUP only once continued
  }
}
#else
void hang_up_holders(dev_t, std::span<const pid_t>) {}
#endif

class PosixMaster final : public PtyMaster {
 public:
  PosixMaster(UniqueFd fd, dev_t terminal, std::shared_ptr<Latch> hung_up)
      : fd_(std::move(fd)), terminal_(terminal), hung_up_(std::move(hung_up)) {}

  Result<void> resize(TermSize size) override {
    winsize ws{size.rows, size.cols, 0, 0};
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) < 0) return fail_errno();
    return {};
  }

  Result<std::unique_ptr<PtyReader>> open_reader() override {
    KELMO_TRY(copy, duplicate(fd_.get()));
    return std::make_unique<PosixReader>(std::move(*copy), hung_up_);
  }

  Result<std::unique_ptr<PtyWriter>> take_writer() override {
    if (writer_taken_) return fail("입력은 이미 넘겨졌습니다.");
    KELMO_TRY(copy, duplicate(fd_.get()));
    KELMO_TRY(interrupted, Latch::create());
    writer_taken_ = true;
    return std::make_unique<PosixWriter>(std::move(*copy), hung_up_, std::move(*interrupted));
  }

  // Each group gets one SIGHUP: a second one, while bash is still passing the
  // first on to its jobs, ends bash partway and leaves the rest running.
  void hang_up() override {
    hung_up_->set();
    const pid_t own = ::getsid(0);
    const pid_t session = ::tcgetsid(fd_.get());
    const pid_t foreground = ::tcgetpgrp(fd_.get());
    // A shell at its prompt is its own foreground group.
    const std::array<pid_t, 2> groups{session, foreground == session ? -1 : foreground};
    for (const pid_t group : groups)
      if (group > 1 && group != own) ::kill(-group, SIGHUP);
    hang_up_holders(terminal_, groups);
  }

 private:
  UniqueFd fd_;
  dev_t terminal_;
  std::shared_ptr<Latch> hung_up_;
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
  struct stat child_stat {};
  if (::fstat(child.get(), &child_stat) < 0) return fail_errno();
  winsize ws{size.rows, size.cols, 0, 0};
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) return fail_errno();
  const int flags = ::fcntl(master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) < 0) return fail_errno();
  KELMO_TRY(hung_up, Latch::create());
  return PtyPair{std::make_unique<PosixMaster>(std::move(master), child_stat.st_rdev, std::move(*hung_up)),
                 std::make_unique<PosixChildSide>(std::move(child))};
}

Result<std::unique_ptr<ChildProcess>> start_program(PtyChildSide& child_side, const ProgramStart& start) {
  const int tty = static_cast<PosixChildSide&>(child_side).fd();
  KELMO_TRY(path, resolve_program(start.program));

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
  const ssize_t got = retry_on_interrupt([&] { return ::read(report_read.get(), &fault, sizeof fault); });
  if (got == 0) return std::make_unique<PosixChild>(pid);
  retry_on_interrupt([pid] { return ::waitpid(pid, nullptr, 0); });
  if (got != static_cast<ssize_t>(sizeof fault)) return fail("프로그램의 시작을 알 수 없습니다.");
  return fail(fmt::format("{}: {}", kStepNames.at(static_cast<std::size_t>(fault.step)), errno_text(fault.err)));
}

}  // namespace platform
