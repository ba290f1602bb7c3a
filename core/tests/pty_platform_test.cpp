/*
 * Runs the platform layer against the real system: shells on pseudo terminals, private folders,
 * claim files and Unix sockets with live listeners. The terminal tests go through run_in_pty,
 * which hands a script to sh and gives back its output and exit code. The socket tests fork a
 * listener with listen_in_child, let end_socket_server end it, and then ask ending_signal how it
 * died, in that order, since the last step also reaps the child. Files lie in temporary folders,
 * apart from the one test that needs /tmp itself.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/environment.hpp"
#include "platform/private_runtime_folder.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/run_claim.hpp"
#include "platform/socket_server.hpp"
#include "support/pty_run.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

// Runs `sh -c script` on a fresh terminal and reads all its output.
PtyRun run_in_pty(const std::string& script, const std::string& cwd, platform::TermSize size = {24, 80}) {
  // The leading :: reaches the global helper, which this function of the same name would otherwise
  // hide. The shell gets this process's own variables.
  return ::run_in_pty(platform::ProgramStart{"sh", {"-c", script}, cwd, platform::environment_variables()}, size);
}

// The struct starts zeroed and the copy stops one byte short of the field, so the path in it ends
// with a zero byte.
sockaddr_un socket_address(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A child process listening on `socket` until a signal ends it; with `stubborn`
// it ignores SIGTERM. Answers once it listens.
pid_t listen_in_child(const std::filesystem::path& socket, bool stubborn) {
  // Built before the fork, so the child has nothing left to do but make system calls.
  const sockaddr_un address = socket_address(socket);
  // Carries one byte from child to parent as the sign that listen() has succeeded. Without it a
  // test could try to end a server that is not there yet.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls in the child.
    if (stubborn) {
      struct sigaction ignore {};
      // Set before the ready byte is sent, so no SIGTERM from the test can arrive while the
      // default action still holds.
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGTERM, &ignore, nullptr);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    [[maybe_unused]] const auto n = ::write(ready[1], "!", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // The read waits for the child's byte, or for the end of the pipe if the child exits first. That
  // end shows only because the parent has closed its own write side.
  char byte = 0;
  [[maybe_unused]] const auto n = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return pid;
}

// The signal that ended the child, once it has ended; 0 when it ended otherwise.
int ending_signal(pid_t pid) {
  // waitpid also reaps the child, so this can be asked once per pid. No signal has the number 0,
  // so an ordinary exit cannot pass for SIGTERM or SIGKILL.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) return 0;
  return WTERMSIG(status);
}

}  // namespace

TEST(PseudoTerminal, ExitCodesAndSignals) {
  TempDir dir;
  struct Case {
    const char* script;
    std::uint32_t code;
  };
  // $$ is the shell's own pid, so the shell itself dies by the signal. Such a death is reported as
  // 128 plus the signal number: KILL gives 137 and TERM gives 143.
  for (const auto& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"exit 255", 255}, Case{"kill -KILL $$", 128 + 9},
                        Case{"kill -TERM $$", 128 + 15}}) {
    const auto run = run_in_pty(c.script, dir.str());
    ASSERT_TRUE(run.code) << c.script;
    EXPECT_EQ(*run.code, c.code) << c.script;
  }
}

TEST(PseudoTerminal, ChildRunsInTheFolderOnItsOwnTerminalOfTheGivenSize) {
  TempDir dir;
  // stty prints rows before columns, so the size {33, 101} must come out as "33 101". The checks
  // search the output instead of comparing it whole, since a terminal turns line ends into CR LF.
  const auto run = run_in_pty("pwd; stty size; test -t 0 && test -t 1 && echo tty-ok", dir.str(), {33, 101});
  EXPECT_NE(run.output.find(dir.str()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("33 101"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("tty-ok"), std::string::npos) << run.output;
}

TEST(PseudoTerminal, StartFailuresAreReported) {
  TempDir dir;
  auto pair = platform::open_pty({24, 80});
  ASSERT_TRUE(pair);
  // A failed start comes back as the error of start_program itself, not as an exit code. The text
  // tells the two failures apart: a missing program gives the bare system message, a missing
  // folder has "chdir: " in front.
  auto missing = platform::start_program(*pair->child_side, {"no-such-program-here", {}, dir.str(), {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto no_folder = platform::start_program(*pair->child_side, {"sh", {"-c", "true"}, dir.str() + "/gone", {}});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "chdir: No such file or directory");
}

TEST(PseudoTerminal, TheWriterIsTakenOnce) {
  auto pair = platform::open_pty({24, 80});
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->master->take_writer());
  EXPECT_FALSE(pair->master->take_writer());
}

TEST(PrivateRuntimeFolder, MadePrivateInTheRuntimeFolderAndRefusedWhenOthersCanReach) {
  TempDir runtime;
  const ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.str().c_str());
  const auto folder = platform::private_runtime_folder("own");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, runtime.path() / "own");
  EXPECT_EQ(std::filesystem::status(*folder).permissions(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(platform::private_runtime_folder("own")) << "a folder of its own is taken again";

  std::filesystem::create_directory(runtime.path() / "shared");
  // This is mode 0750: the group may look but not write, and that is already enough for a refusal.
  std::filesystem::permissions(runtime.path() / "shared", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                              std::filesystem::perms::group_exec);
  EXPECT_EQ(platform::private_runtime_folder("shared").error(), (runtime.path() / "shared").string() + ": open to other users");
  // The link leads to the folder accepted above, so the refusal can come only from its being a
  // link.
  std::filesystem::create_directory_symlink(*folder, runtime.path() / "link");
  EXPECT_EQ(platform::private_runtime_folder("link").error(), (runtime.path() / "link").string() + ": not a folder");
  // Giving a folder to another user takes root, so this part is skipped for ordinary users.
  if (::geteuid() == 0) {
    // The second argument makes the new folder copy the mode of the accepted one, which leaves the
    // owner as the sole reason to refuse it.
    std::filesystem::create_directory(runtime.path() / "theirs", *folder);
    ASSERT_EQ(::chown((runtime.path() / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::private_runtime_folder("theirs").error(), (runtime.path() / "theirs").string() + ": owned by another user");
  }
}

TEST(PrivateRuntimeFolder, WithoutAnAbsoluteRuntimeFolderItLiesInTmpUnderTheUsersId) {
  // /tmp is shared, so the pid keeps test runs at the same time apart. For pid 4100 and user 1000
  // the folder is /tmp/kelmo-test-runtime-4100-1000.
  const std::string name = "kelmo-test-runtime-" + std::to_string(::getpid());
  const std::filesystem::path expected = "/tmp/" + name + "-" + std::to_string(::geteuid());
  // The three values must lead to the same folder. From the second round on it already exists and
  // has to be accepted again.
  for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime);
    const auto folder = platform::private_runtime_folder(name);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, expected);
  }
  // No TempDir owns this folder, so the test removes it by hand.
  std::filesystem::remove(expected);
}

TEST(RunClaim, NamesAreTheRunsOwnAndLockedForItsLife) {
  TempDir folder;
  auto first = platform::RunClaim::take_new(folder.path(), "server-");
  // Same process and same prefix, so the part after the pid has to make the two names differ.
  auto second = platform::RunClaim::take_new(folder.path(), "server-");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->name(), second->name());
  const std::string prefix = "server-" + std::to_string(::getpid()) + "-";
  for (const auto* claim : {&*first, &*second}) {
    EXPECT_TRUE(claim->name().starts_with(prefix)) << claim->name();
    EXPECT_TRUE(platform::is_run_claim_name(claim->name(), "server-")) << claim->name();
    EXPECT_EQ(std::filesystem::status(folder.path() / (claim->name() + ".claim")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  // A run that holds its claim is alive to everyone else, in this process too.
  EXPECT_FALSE(platform::RunClaim::take_abandoned(folder.path(), first->name()));
  // Once its holder is gone, the claim file stays and the claim can be taken over, by one taker at a time.
  const std::string name = first->name();
  // Assigning a new claim destroys the old one and so gives up its hold. The name was copied
  // beforehand, because first now answers with the new claim's name.
  first = platform::RunClaim::take_new(folder.path(), "other-");
  auto abandoned = platform::RunClaim::take_abandoned(folder.path(), name);
  ASSERT_TRUE(abandoned);
  EXPECT_EQ(abandoned->name(), name);
  EXPECT_EQ(abandoned->folder(), folder.path());
  EXPECT_FALSE(platform::RunClaim::take_abandoned(folder.path(), name));
  // The file is removed while the claim is still held; the claim is dropped afterwards.
  abandoned->remove_claim_file();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / (name + ".claim")));
  abandoned.reset();
  EXPECT_FALSE(platform::RunClaim::take_abandoned(folder.path(), name)) << "no claim file, no claim";

  // Only a regular file of the user's is a claim file.
  std::filesystem::create_directory(folder.path() / "server-1-0000000000000000.claim");
  // The name has the proper form, so it is the folder behind it that gets refused.
  EXPECT_FALSE(platform::RunClaim::take_abandoned(folder.path(), "server-1-0000000000000000"));
  // The link points to a real claim file, and the next line releases that claim. With the target
  // free to take, the refusal must be due to the link.
  std::filesystem::create_symlink(folder.path() / (second->name() + ".claim"), folder.path() / "server-2-0000000000000000.claim");
  second = platform::RunClaim::take_new(folder.path(), "other-");
  EXPECT_FALSE(platform::RunClaim::take_abandoned(folder.path(), "server-2-0000000000000000"));
}

TEST(RunClaim, NameForm) {
  struct Case {
    std::string_view name;
    bool claimed;
  };
  // The form is the prefix, a decimal number without a leading zero, a dash and exactly 16
  // lowercase hex digits. The refused names each break it in some way: 0123 starts with zero,
  // 12345678901 has 11 digits, and the hex parts of 15 and 17 digits miss by one.
  for (const auto& c : {Case{"server-1234-0123456789abcdef", true}, Case{"server-4194304-ffffffffffffffff", true},
                        Case{"server-1-0000000000000000", true}, Case{"server", false}, Case{"server-", false},
                        Case{"server-1234", false}, Case{"server-1234-", false}, Case{"server--0123456789abcdef", false},
                        Case{"server-0123-0123456789abcdef", false}, Case{"server-12345678901-0123456789abcdef", false},
                        Case{"server-12a4-0123456789abcdef", false}, Case{"server-1234-0123456789ABCDEF", false},
                        Case{"server-1234-0123456789abcde", false}, Case{"server-1234-0123456789abcdef0", false},
                        Case{"server-1234-0123456789abcdef.claim", false}, Case{"other-1234-0123456789abcdef", false},
                        Case{"xserver-1234-0123456789abcdef", false}})
    EXPECT_EQ(platform::is_run_claim_name(c.name, "server-"), c.claimed) << c.name;
}

TEST(SocketServer, EndsTheListenerAndRemovesOnlyASocketFile) {
  TempDir folder;
  const auto patience = std::chrono::seconds(5);
  // Nothing there, a socket file nobody listens on, a file that is no socket.
  EXPECT_TRUE(platform::end_socket_server(folder.path() / "missing", patience));
  const auto stale = folder.path() / "stale";
  {
    const sockaddr_un address = socket_address(stale);
    // bind() creates the socket file and closing the descriptor leaves it there, which gives a
    // file with no listener behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_TRUE(platform::end_socket_server(stale, patience));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
  const auto plain = folder.path() / "plain";
  std::ofstream(plain) << "not a socket";
  EXPECT_TRUE(platform::end_socket_server(plain, patience));
  // Success here means that no server is left, not that the path is free: a file that is no socket
  // stays.
  EXPECT_TRUE(std::filesystem::is_regular_file(plain));

  // A listener ends with SIGTERM, also when it was stopped.
  for (const bool stopped : {false, true}) {
    const auto socket = folder.path() / (stopped ? "stopped" : "running");
    const pid_t pid = listen_in_child(socket, false);
    ASSERT_GT(pid, 0);
    // A stopped process does not act on SIGTERM until it is continued. Ending by SIGTERM instead
    // of SIGKILL shows that it was woken and not just killed once the patience ran out.
    if (stopped) ::kill(pid, SIGSTOP);
    // The child is reaped only later, by ending_signal, so the call has to succeed while the dead
    // child still has its process entry.
    const auto ended = platform::end_socket_server(socket, patience);
    EXPECT_TRUE(ended) << ended.error();
    EXPECT_EQ(ending_signal(pid), SIGTERM) << socket;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
  }
}

TEST(SocketServer, AListenerThatIgnoresSigtermIsKilledAfterThePatience) {
  TempDir folder;
  const auto socket = folder.path() / "stubborn";
  const pid_t pid = listen_in_child(socket, true);
  ASSERT_GT(pid, 0);
  const auto patience = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const auto ended = platform::end_socket_server(socket, patience);
  EXPECT_TRUE(ended) << ended.error();
  // The lower bound shows that the listener got its full 300 ms before the kill. The clock starts
  // before the call, so the measured time cannot come out shorter than the wait inside it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, patience);
  EXPECT_EQ(ending_signal(pid), SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
}
