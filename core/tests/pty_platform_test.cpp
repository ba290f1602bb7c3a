#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/environment.hpp"
#include "platform/pseudo_terminal.hpp"
#include "support/pty_run.hpp"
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
