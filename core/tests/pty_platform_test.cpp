#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/environment.hpp"
#include "platform/private_runtime_folder.hpp"
#include "platform/pseudo_terminal.hpp"
#include "support/pty_run.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

// Runs `sh -c script` on a fresh terminal and reads all its output.
PtyRun run_in_pty(const std::string& script, const std::string& cwd, platform::TermSize size = {24, 80}) {
  return ::run_in_pty(platform::ProgramStart{"sh", {"-c", script}, cwd, platform::environment_variables()}, size);
}

}  // namespace

TEST(PseudoTerminal, ExitCodesAndSignals) {
  TempDir dir;
  struct Case {
    const char* script;
    std::uint32_t code;
  };
  for (const auto& c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"exit 255", 255}, Case{"kill -KILL $$", 128 + 9},
                        Case{"kill -TERM $$", 128 + 15}}) {
    const auto run = run_in_pty(c.script, dir.str());
    ASSERT_TRUE(run.code) << c.script;
    EXPECT_EQ(*run.code, c.code) << c.script;
  }
}

TEST(PseudoTerminal, ChildRunsInTheFolderOnItsOwnTerminalOfTheGivenSize) {
  TempDir dir;
  const auto run = run_in_pty("pwd; stty size; test -t 0 && test -t 1 && echo tty-ok", dir.str(), {33, 101});
  EXPECT_NE(run.output.find(dir.str()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("33 101"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("tty-ok"), std::string::npos) << run.output;
}

TEST(PseudoTerminal, StartFailuresAreReported) {
  TempDir dir;
  auto pair = platform::open_pty({24, 80});
  ASSERT_TRUE(pair);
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
  std::filesystem::permissions(runtime.path() / "shared", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                              std::filesystem::perms::group_exec);
  EXPECT_EQ(platform::private_runtime_folder("shared").error(), (runtime.path() / "shared").string() + ": open to other users");
  std::filesystem::create_directory_symlink(*folder, runtime.path() / "link");
  EXPECT_EQ(platform::private_runtime_folder("link").error(), (runtime.path() / "link").string() + ": not a folder");
  if (::geteuid() == 0) {
    std::filesystem::create_directory(runtime.path() / "theirs", *folder);
    ASSERT_EQ(::chown((runtime.path() / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::private_runtime_folder("theirs").error(), (runtime.path() / "theirs").string() + ": owned by another user");
  }
}

TEST(PrivateRuntimeFolder, WithoutAnAbsoluteRuntimeFolderItLiesInTmpUnderTheUsersId) {
  const std::string name = "kelmo-test-runtime-" + std::to_string(::getpid());
  const std::filesystem::path expected = "/tmp/" + name + "-" + std::to_string(::geteuid());
  for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime);
    const auto folder = platform::private_runtime_folder(name);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, expected);
  }
  std::filesystem::remove(expected);
}
