/*
 * Checks how terminal programs are found, offered, installed and given their environment. The path
 * functions build on one another: a search path is split into folders, each folder yields
 * candidate file names, and the search returns the first candidate that exists. Windows rules are
 * tested on any system, because path style, program table, finder and installer are passed in as
 * arguments. The tests that go through a RecordingHandle read the real PATH, so they set it with
 * ScopedPath first and then look at the events the handle has recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "events/event_names.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/pty/multiplexer_setup.hpp"
#include "tools/pty/search_path.hpp"
#include "tools/pty/term_programs.hpp"
#include "tools/pty/terminal_environment.hpp"

namespace fs = std::filesystem;
using Folders = std::vector<std::string>;

namespace {

// The file gets no execute permission, so a search that finds it goes by the file's presence and
// kind alone.
void touch(const fs::path& file) { std::ofstream(file) << "#!/bin/sh\n"; }

// Sets PATH for one test and puts the old value back.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    // Copied into a string at once, because the setenv below may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

}  // namespace

TEST(SearchPath, SplitsInEachPlatformsForm) {
  EXPECT_EQ(split_search_path("/a:/b", PathStyle::Posix), (Folders{"/a", "/b"}));
  // Empty entries are kept, also at the end: "/a::/b:" gives four. They carry meaning, since an
  // empty entry stands for the current folder.
  EXPECT_EQ(split_search_path("/a::/b:", PathStyle::Posix), (Folders{"/a", "", "/b", ""}));
  EXPECT_EQ(split_search_path("", PathStyle::Posix), (Folders{""}));
  // Quotes are ordinary characters in the Posix form and stay in the folder's name.
  EXPECT_EQ(split_search_path("\"/a;b\":/c", PathStyle::Posix), (Folders{"\"/a;b\"", "/c"}));

  // In the Windows form quotes shield a semicolon and are then dropped, so "C:\b;c" stays one
  // folder. They may also open and close in the middle of a name, as in the next case.
  EXPECT_EQ(split_search_path(R"(C:\a;"C:\b;c";;D:\)", PathStyle::Windows), (Folders{R"(C:\a)", R"(C:\b;c)", "", R"(D:\)"}));
  EXPECT_EQ(split_search_path(R"(C:\Pro"gram F"iles)", PathStyle::Windows), (Folders{R"(C:\Program Files)"}));
  EXPECT_EQ(split_search_path("a:b", PathStyle::Windows), (Folders{"a:b"}));
}

TEST(SearchPath, CandidatesPerFolder) {
  EXPECT_EQ(path_candidates("/usr/bin", "tmux", PathStyle::Posix), (Folders{"/usr/bin/tmux"}));
  EXPECT_EQ(path_candidates("/usr/bin/", "tmux", PathStyle::Posix), (Folders{"/usr/bin/tmux"}));
  EXPECT_EQ(path_candidates("", "tmux", PathStyle::Posix), (Folders{"tmux"}));
  // A Windows name is tried as given and then with .exe added. The addition is left out only for a
  // name ending in lowercase .exe, so PSMUX.EXE below still gets a second candidate.
  EXPECT_EQ(path_candidates(R"(C:\t)", "psmux", PathStyle::Windows), (Folders{R"(C:\t\psmux)", R"(C:\t\psmux.exe)"}));
  EXPECT_EQ(path_candidates(R"(C:\t\)", "psmux.exe", PathStyle::Windows), (Folders{R"(C:\t\psmux.exe)"}));
  EXPECT_EQ(path_candidates(R"(C:\t)", "PSMUX.EXE", PathStyle::Windows), (Folders{R"(C:\t\PSMUX.EXE)", R"(C:\t\PSMUX.EXE.exe)"}));
  // An empty folder adds no separator, and "exe" without its dot does not count as the ending.
  EXPECT_EQ(path_candidates("", "exe", PathStyle::Windows), (Folders{"exe", "exe.exe"}));
}

TEST(SearchPath, WindowsTriesBothNamesInAFolderBeforeTheNext) {
  std::vector<std::string> asked;
  // Stands in for the file system and records each question, so the order of the search can be
  // checked as well as its result.
  const auto exists = [&](const std::string& p) {
    asked.push_back(p);
    return p == R"(D:\psmux.exe)";
  };
  EXPECT_EQ(find_on_search_path(R"(C:\a;D:\)", "psmux", PathStyle::Windows, exists), R"(D:\psmux.exe)");
  EXPECT_EQ(asked, (Folders{R"(C:\a\psmux)", R"(C:\a\psmux.exe)", R"(D:\psmux)", R"(D:\psmux.exe)"}));
  EXPECT_EQ(find_on_search_path(std::nullopt, "psmux", PathStyle::Windows, exists), std::nullopt);
}

TEST(SearchPath, AFolderNamedLikeTheProgramIsNoMatch) {
  TempDir dir;
  // The folder comes first on the path and has the right name, so a search that asked only whether
  // the name exists would stop there.
  fs::create_directories(dir.path() / "first" / "tmux");
  fs::create_directories(dir.path() / "second");
  touch(dir.path() / "second" / "tmux");
  fs::create_symlink(dir.path() / "missing", dir.path() / "first" / "broken");

  const std::string path = (dir.path() / "first").string() + ":" + (dir.path() / "second").string();
  EXPECT_EQ(find_on_search_path(path, "tmux", PathStyle::Posix), (dir.path() / "second" / "tmux").string());
  EXPECT_EQ(find_on_search_path(path, "broken", PathStyle::Posix), std::nullopt);
  EXPECT_EQ(find_on_search_path(path, "nothing", PathStyle::Posix), std::nullopt);
}

TEST(SearchPath, AnEmptyEntryIsTheCurrentFolder) {
  TempDir dir;
  touch(dir.path() / "tool");
  const auto old = fs::current_path();
  // The current folder belongs to the whole process. It is put back below, before TempDir removes
  // this one and before other tests run.
  fs::current_path(dir.path());
  EXPECT_EQ(find_on_search_path("/nonexistent:", "tool", PathStyle::Posix), "tool");
  fs::current_path(old);
}

TEST(TermPrograms, OffersTheMultiplexerOnlyWhenItIsOnThePath) {
  TempDir dir;
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "with");
  touch(dir.path() / "with" / "tmux");
  {
    // PATH holds nothing but the test's folder, which hides a tmux installed on the machine. The
    // shell is offered all the same, although bash is not on this path either.
    ScopedPath path((dir.path() / "empty").string());
    TempDir data;
    RecordingHandle handle(data.path());
    EXPECT_EQ(handle.invoke("term_programs", {{"ignored", 1}})->dump(), R"j([{"key":"shell","label":"Bash"}])j");
    ensure_psmux(handle);
    EXPECT_TRUE(handle.events().empty());
  }
  {
    ScopedPath path((dir.path() / "empty").string() + ":" + (dir.path() / "with").string());
    TempDir data;
    RecordingHandle handle(data.path());
    EXPECT_EQ(handle.invoke("term_programs")->dump(),
              R"j([{"key":"shell","label":"Bash"},{"key":"psmux","label":"tmux (세션 여럿)"}])j");
    ensure_psmux(handle);
    ASSERT_EQ(handle.events().size(), 1u);
    EXPECT_EQ(handle.events()[0].name, events::kTermReady);
    EXPECT_TRUE(handle.events()[0].payload.is_null());
  }
}

TEST(TermPrograms, KindsMatchExactly) {
  const auto& posix = posix_terminal_programs();
  EXPECT_EQ(find_terminal_kind(posix, "shell")->program, "bash");
  EXPECT_EQ(find_terminal_kind(posix, "psmux")->program, "tmux");
  // Near misses: other case, a trailing blank, and program names, which are not kinds. Even "tmux"
  // finds nothing, since its kind is "psmux" on both systems.
  for (const char* kind : {"Shell", "shell ", "tmux", "bash", ""}) EXPECT_EQ(find_terminal_kind(posix, kind), nullptr) << kind;

  const auto& windows = windows_terminal_programs();
  EXPECT_EQ(find_terminal_kind(windows, "shell")->program, "powershell.exe");
  EXPECT_EQ(find_terminal_kind(windows, "shell")->args, (Folders{"-NoLogo"}));
  EXPECT_EQ(find_terminal_kind(windows, "psmux")->program, "psmux.exe");
  EXPECT_EQ(to_json(offered_programs(windows, true)[1]).dump(),
            R"j({"key":"psmux","label":"psmux (세션 여럿)"})j");
}

TEST(MultiplexerSetup, WindowsInstallsWithWingetAndAnnouncesOnlySuccess) {
  const auto& windows = windows_terminal_programs();
  struct Case {
    bool psmux_there;
    bool winget_there;
    // Either winget's exit code or the failure to start it. Just the code 0 counts as success.
    Result<std::uint32_t> winget_ends;
    bool ran;
    bool ready;
  };
  const Case cases[] = {
      {true, true, 0u, false, true},   // already there: no install
      {false, false, 0u, false, false},
      {false, true, 0u, true, true},
      {false, true, 1u, true, false},
      {false, true, fail("could not start"), true, false},
  };
  // The third case traces the full way: psmux.exe is missing and winget.exe is found, so one
  // install runs, ends with 0 and brings one ready event. With code 1 the install still runs once
  // but nothing is announced.
  for (const auto& c : cases) {
    TempDir data;
    RecordingHandle handle(data.path());
    std::vector<InstallCommand> runs;
    // Finder and runner are both fakes, so nothing is looked up or installed on the machine.
    const ProgramFinder find = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "psmux.exe" && c.psmux_there) return R"(C:\bin\psmux.exe)";
      if (name == "winget.exe" && c.winget_there) return R"(C:\bin\winget.exe)";
      return std::nullopt;
    };
    ensure_multiplexer(handle, windows, find, [&](const InstallCommand& command) {
      runs.push_back(command);
      return c.winget_ends;
    });
    EXPECT_EQ(runs.size(), c.ran ? 1u : 0u);
    EXPECT_EQ(handle.events_named(events::kTermReady).size(), c.ready ? 1u : 0u);
    if (!runs.empty()) {
      EXPECT_EQ(runs[0].program, "winget.exe");
      // Must hold before the arguments are indexed: install, --id, the id itself and four flags
      // make seven.
      ASSERT_EQ(runs[0].args.size(), 7u);
      EXPECT_EQ(runs[0].args[0], "install");
      EXPECT_EQ(runs[0].args[1], "--id");
      EXPECT_EQ(Folders(runs[0].args.begin() + 3, runs[0].args.end()),
                (Folders{"--silent", "--accept-package-agreements", "--accept-source-agreements", "--disable-interactivity"}));
    }
  }
}

TEST(TerminalEnvironment, WithholdsSecretsAndAssistantVariablesAndSetsTerm) {
  // Names are compared without regard to case, and the near misses mark the limits. CLAUDECODE is
  // withheld but CLAUDECODE_X passes, OPENAI_API_KEY goes but API-KEY stays, and TMUXX is not
  // taken for TMUX. A byte that is not valid UTF-8 in front of TOKEN does not hide the word.
  const EnvironmentVariables own{
      {"MY_Token_Path", "1"}, {"claude_code_x", "2"},   {"Psmux_Home", "3"},   {"CLAUDECODE", "4"},
      {"kelmo_data", "5"},    {"db_secret", "6"},       {"OPENAI_API_KEY", "7"}, {"\u017Fecret", "8"},  // ſ upper-cases to S
      {"CLAUDECODE_X", "9"},  {"PATH", "/usr/bin"},     {"USERPROFILE", "C:"}, {"term", "dumb"},
      {"Term", "vt100"},      {"API-KEY", "10"},        {"\xFFTOKEN", "11"},   {"TOKE", "12"},
      {"TMUX", "13"},         {"tmux_pane", "14"},      {"TMUX_TMPDIR", "15"}, {"TMUXX", "16"},
  };
  // Both spellings of term give way to a single TERM with a fixed value, so "dumb" and "vt100" do
  // not reach the terminal.
  const EnvironmentVariables expected{
      {"CLAUDECODE_X", "9"}, {"PATH", "/usr/bin"}, {"USERPROFILE", "C:"}, {"API-KEY", "10"}, {"TOKE", "12"},
      {"TMUXX", "16"},       {"TERM", "xterm-256color"},
  };
  EXPECT_EQ(terminal_environment(own), expected);
}
