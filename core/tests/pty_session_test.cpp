// Real programs in a real pseudo-terminal, opened through the commands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "events/event_names.hpp"
#include "platform/private_runtime_folder.hpp"
#include "platform/run_claim.hpp"
#include "support/recording_handle.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "text/base64.hpp"
#include "tools/pty/multiplexer_server.hpp"
#include "tools/pty/search_path.hpp"

namespace {

// Runs real shells and tmux servers through the program's commands and judges them by the recorded
// events, the audit log, files the shells write and the processes in /proc. The fixture prepares
// an empty home, a signed-in session and one granted work folder; its helpers send commands and
// then wait on events for at most kLimit. Marks are written as arithmetic, such as mark-$((6*7)),
// because the terminal echoes what is typed: only a shell that ran the line prints mark-42. Tests
// that count jobs or start tmux hold guard objects whose destructors end what is left, even after
// a failed assertion.
constexpr auto kLimit = std::chrono::seconds(30);
// Several expectations below spell this value out inside raw JSON text, so a change here has to be
// made there too.
const std::string kAlias = "kelmo-term";
// A spawn on an alias that is still alive answers with a different text, so comparing with this
// one also proves that a new session was started.
const std::string kOpened = "터미널을 열었습니다 — bash";

// Decodes each event by itself and joins the results in order of arrival, so text that was split
// over two events is still found. A chunk that does not decode leaves a visible marker in the
// result instead of vanishing.
std::string output_in(const std::vector<RecordedEvent>& events, const std::string& alias) {
  std::string out;
  for (const auto& e : events)
    if (e.name == events::kPtyData && e.payload["alias"] == alias)
      out += text::base64_decode(e.payload["b64"].get<std::string>()).value_or("<bad base64>");
  return out;
}

// Follows the output of one alias as events arrive, looking at each event once.
struct OutputFollower {
  std::string alias;
  // Index of the first event not looked at yet. It stays valid because take is handed the whole
  // list each time and that list only grows.
  std::size_t seen = 0;
  std::uint64_t bytes = 0;
  bool exited = false;

  // Walks from where the last call stopped, which keeps a flood of thousands of events from being
  // scanned and decoded again at every wake-up, as output_in would do.
  void take(const std::vector<RecordedEvent>& events) {
    for (; seen < events.size(); ++seen) {
      const auto& e = events[seen];
      if (e.name == events::kPtyExit && e.payload["alias"] == alias) exited = true;
      if (e.name != events::kPtyData || e.payload["alias"] != alias) continue;
      const auto& b64 = e.payload["b64"].get_ref<const std::string&>();
      // Four base64 characters carry three bytes, less one for each padding sign: "aGk=" gives 4 /
      // 4 * 3 - 1 = 2. The size is enough here, so nothing is decoded.
      bytes += b64.size() / 4 * 3 - (b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0);
    }
  }
};

// A file of /proc, empty when it cannot be read. A process that ends while it is
// read fails the read with ESRCH, which a file stream would throw for.
std::string proc_file_text(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 4096> buffer;
  // A read error ends the loop just as the end of the file does, and whatever was read before it
  // is returned.
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Whether the process runs; a zombie nobody reaps counts as gone.
bool process_runs(const std::string& pid) {
  const std::string line = proc_file_text("/proc/" + pid + "/stat");
  // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
  // last ')' is the one that closes it. The state letter comes two characters later: in "42
  // (sleep) S 1" the ')' is at index 9 and the 'S' at 11.
  const auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

// The running processes whose command line is exactly `sleep {seconds}`; the
// duration marks them as one test's own. Those left at the end are killed.
class Sleepers {
 public:
  // The salt becomes the last digit and keeps apart the groups within one test, so it has to stay
  // below 10. Process 4321 with salt 2 gives 3000000 + 43210 + 2 = 3043212 seconds, more than a
  // month, so no job ends by itself while a test runs.
  explicit Sleepers(unsigned salt) : seconds_(std::to_string(3000000 + (::getpid() % 100000) * 10 + salt)) {}
  ~Sleepers() {
    // SIGKILL also ends the jobs that ignore a hang-up, which some tests expect to be alive at
    // their end.
    for (const auto& pid : running()) ::kill(std::stoi(pid), SIGKILL);
  }
  const std::string& seconds() const { return seconds_; }

  std::vector<std::string> running() const {
    // The kernel lists the arguments with a zero byte after each, the last one included. The exact
    // match leaves out a shell whose command line merely mentions the same duration. The zero
    // bytes are built by count because a "\0" literal would be taken as an empty string.
    const std::string wanted = "sleep" + std::string(1, '\0') + seconds_ + std::string(1, '\0');
    std::vector<std::string> pids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string pid = entry.path().filename();
      // Process folders have names made of digits alone; the other entries of /proc are passed
      // over.
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string text = proc_file_text(entry.path() / "cmdline");
      // A process can end between the two reads, so its state is looked at once more after its
      // command line has matched.
      if (text == wanted && process_runs(pid)) pids.push_back(pid);
    }
    return pids;
  }

  // Polls until exactly this many run; too many is as much a failure as too few. The count is
  // taken before the clock is looked at, so at least one look happens however short the limit is.
  bool wait_count(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running().size() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  std::string seconds_;
};

// What a shell command prints on its standard output.
std::string command_output(const std::string& command) {
  std::string out;
  // A shell that cannot be started gives the same empty text as a command that prints nothing, and
  // the exit status is dropped. Callers therefore compare with text that is not empty.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// The path is put in single quotes for the shell, so it must not contain one. A server that has
// already ended is no failure: the message is thrown away and the status ignored, which lets
// destructors call this in any state.
void kill_tmux_server(const std::string& socket) { std::system(("tmux -S '" + socket + "' kill-server 2>/dev/null").c_str()); }

// The names in a folder, sorted; none when it is missing.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  // A directory walk has no promised order, so lists can be compared only after sorting.
  std::sort(names.begin(), names.end());
  return names;
}

// The run's tmux server in a runtime folder of the test's (or, with `runtime`
// false, in /tmp/kelmo-tmux-<uid>); ended at the end whatever the test's outcome.
struct ProgramTmux {
  // Members are initialised in the order of their declaration, not of this list: the temporary
  // folder has to exist before the variable and the expected folder are made from its path. Keep
  // that order when adding members.
  explicit ProgramTmux(PtyState& pty, bool runtime_set = true)
      : pty(pty), runtime_env("XDG_RUNTIME_DIR", runtime_set ? runtime.str().c_str() : nullptr),
        folder(runtime_set ? runtime.path() / "kelmo-tmux"
                           : std::filesystem::path("/tmp/kelmo-tmux-" + std::to_string(::geteuid()))) {}
  // The body of a destructor runs before the members go, so the server is ended while its folder
  // and XDG_RUNTIME_DIR are still in place.
  ~ProgramTmux() { pty.multiplexer_server().end(); }
  // Asks again at every call instead of keeping the path, because the path is expected to change
  // once the server has been ended. A failure turns into text that shows up in the failed
  // comparison.
  std::string socket() const { return pty.multiplexer_server().socket_path().value_or("no socket"); }

  PtyState& pty;
  TempDir runtime;
  ScopedEnv runtime_env;
  // Where the socket is expected, worked out here without asking the program, so that a test can
  // hold the real path against it.
  std::filesystem::path folder;
};

// The order of the members matters. HOME points to the empty folder before the handle is built,
// and since destruction runs backwards, the handle is gone before the folders are removed.
struct PtySessionTest : ::testing::Test {
  // An empty home keeps the user's shell start-up files out of the tests.
  TempDir home;
  ScopedEnv home_env{"HOME", home.str().c_str()};
  TempDir data;
  TempDir work;
  RecordingHandle handle{data.path()};

  void SetUp() override {
    handle.sign_in_session();
    // The broker checks the starting folder of a terminal for Access::Exec, so the grant has to
    // cover that. A folder outside the grant is refused, which the test of refused folders relies
    // on.
    auto grant = handle.app()->broker.grant_add(work.str(), true, false, true);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // grant.
    ASSERT_TRUE(grant) << grant.error();
  }

  // Hands back the reply as it is, so that a test can look at either the text or the error. An
  // empty cwd stands for the work folder, which means an empty folder name cannot be sent through
  // this helper.
  Reply spawn(const std::string& alias, const std::string& kind = "shell", const std::string& cwd = "", int cols = 200,
              int rows = 40) {
    return handle.invoke("pty_spawn", {{"alias", alias},
                                       {"kind", kind},
                                       {"cwd", cwd.empty() ? work.str() : cwd},
                                       {"cols", cols},
                                       {"rows", rows}});
  }

  // Success means that the input was accepted, not that the program has read it; follow it with
  // wait_output or wait_exit before relying on its effect. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void type(const std::string& alias, const std::string& input) {
    const auto written = handle.invoke("pty_write", {{"alias", alias}, {"data", text::base64_encode(input)}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(written->is_null());
  }

  // Searches everything the alias has printed since the test began, including the output of an
  // earlier session under the same name. A needle therefore has to be new each time, or the wait
  // ends at once on old text.
  bool wait_output(const std::string& alias, const std::string& needle) {
    const bool seen = handle.wait_for(
        [&](const std::vector<RecordedEvent>& events) { return output_in(events, alias).find(needle) != std::string::npos; }, kLimit);
    if (!seen) ADD_FAILURE() << "no " << needle << " in:\n" << output_in(handle.events(), alias);
    return seen;
  }

  // The result is empty when the limit passes, and an exit code of 0 still counts as a value, so
  // ASSERT_TRUE on it asks only whether the program ended. An exit of an earlier session under the
  // same alias satisfies the wait at once; with several exits the last one counts.
  std::optional<std::uint32_t> wait_exit(const std::string& alias) {
    std::optional<std::uint32_t> code;
    handle.wait_for(
        [&](const std::vector<RecordedEvent>& events) {
          for (const auto& e : events)
            if (e.name == events::kPtyExit && e.payload["alias"] == alias) code = e.payload["code"].get<std::uint32_t>();
          return code.has_value();
        },
        kLimit);
    return code;
  }

  // Folds a failed command and a null answer into nullopt. Null is the answer for an ended alias;
  // a live one that has printed nothing yet gives an empty string instead.
  std::optional<std::string> attached(const std::string& alias) {
    const auto answer = handle.invoke("pty_attach", {{"alias", alias}});
    if (!answer || answer->is_null()) return std::nullopt;
    return text::base64_decode(answer->get<std::string>()).value_or("<bad base64>");
  }

  // The newest entry comes first, which is why the tests read the latest record with front().
  std::vector<AuditEntry> log() { return handle.app()->broker.audit_tail(std::nullopt); }
};

}  // namespace

TEST_F(PtySessionTest, RunsInTheResolvedFolderAndCarriesInputAndOutput) {
  std::filesystem::create_directory(work.path() / "sub");
  // The folder is passed as work/sub/.. but both the audit entry and the shell's own pwd -P must
  // show plain work, so the path is resolved before it is recorded and used. The subfolder has to
  // exist for that path to resolve.
  EXPECT_EQ(spawn(kAlias, "shell", work.str() + "/sub/..").value_or("failed"), kOpened);
  const auto entry = log().front();
  EXPECT_EQ(entry.tool, "터미널 열기");
  EXPECT_TRUE(entry.allowed);
  EXPECT_EQ(entry.access, Access::Exec);
  EXPECT_EQ(entry.path, work.str());

  type(kAlias, "echo mark-$((6*7))-$(pwd -P)-end\n");
  const std::string expected = "mark-42-" + work.str() + "-end";
  ASSERT_TRUE(wait_output(kAlias, expected));
  // The same text must be in the retained output as in the events, since a page that attaches
  // later sees only the former.
  EXPECT_NE(attached(kAlias).value_or("").find(expected), std::string::npos);
  EXPECT_EQ(handle.invoke("pty_list")->dump(), R"(["kelmo-term"])");
}

TEST_F(PtySessionTest, AnAliveAliasIsReplayedWithoutCheckOrRecordButStillGated) {
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  const auto records = log().size();
  // The kind, the folder and the size would all be wrong for a new terminal. The spawn still
  // succeeds, so a live alias is answered before any of them is looked at, and the log must not
  // grow.
  EXPECT_EQ(spawn(kAlias, "nothing", "/no/such/folder", 1, 1).value_or("failed"), "이미 열려 있어 지난 내용을 다시 불러왔습니다.");
  EXPECT_EQ(log().size(), records);

  // Turns the session off while the shell still runs. The gate comes before the shortcut for live
  // aliases, so even a replay is refused, and this time the refusal is recorded.
  handle.app()->set_session(false, "서버에 닿지 못했습니다.");
  EXPECT_EQ(spawn(kAlias).error(), "잠겨 있습니다. 서버에 닿지 못했습니다.");
  ASSERT_EQ(log().size(), records + 1);
  EXPECT_EQ(log().front().tool, "터미널 열기");
  EXPECT_FALSE(log().front().allowed);
}

TEST_F(PtySessionTest, ExitCodesEndTheSession) {
  struct Case {
    std::string alias;
    std::string input;
    std::uint32_t code;
  };
  // A shell ended by a signal reports 128 plus its number, so SIGKILL gives 128 + 9 = 137. Each
  // case waits for its exit before the next one starts, which fixes the order of the exit events
  // checked below.
  for (const auto& c : {Case{"plain", "exit 7\n", 7}, Case{"killed", "kill -KILL $$\n", 128 + 9}}) {
    ASSERT_EQ(spawn(c.alias).value_or("failed"), kOpened);
    type(c.alias, c.input);
    EXPECT_EQ(wait_exit(c.alias), c.code) << c.alias;
  }
  const auto exits = handle.events_named(events::kPtyExit);
  ASSERT_EQ(exits.size(), 2u);
  EXPECT_EQ(exits[0].payload.dump(), R"({"alias":"plain","code":7})");

  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
  EXPECT_EQ(attached("plain"), std::nullopt);
  // An ended alias still takes input and resizes and drops them without an error; type itself
  // checks that the write succeeded with null.
  type("plain", "ignored\n");
  EXPECT_TRUE(handle.invoke("pty_resize", {{"alias", "plain"}, {"cols", 10}, {"rows", 5}})->is_null());
}

TEST_F(PtySessionTest, ReopeningAnEndedAliasReplacesTheSession) {
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  type(kAlias, "echo first-$((1+1))\n");
  // Makes sure that the first session has output to leave behind. Otherwise the check that the
  // replay holds no "first" would prove nothing.
  ASSERT_TRUE(wait_output(kAlias, "first-2"));
  type(kAlias, "exit\n");
  ASSERT_TRUE(wait_exit(kAlias));

  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  type(kAlias, "echo second-$((2+2))\n");
  ASSERT_TRUE(wait_output(kAlias, "second-4"));
  const auto replay = attached(kAlias).value_or("");
  EXPECT_NE(replay.find("second-4"), std::string::npos);
  // This also rules out the echo of the line typed into the first session, not just its result.
  EXPECT_EQ(replay.find("first"), std::string::npos);
  EXPECT_EQ(handle.invoke("pty_list")->dump(), R"(["kelmo-term"])");
}

TEST_F(PtySessionTest, ResizingIsSeenByTheProgram) {
  ASSERT_EQ(spawn(kAlias, "shell", "", 91, 27).value_or("failed"), kOpened);
  type(kAlias, "stty size\n");
  // stty prints the rows before the columns, while spawn takes the columns first: 91 columns and
  // 27 rows read "27 91".
  ASSERT_TRUE(wait_output(kAlias, "27 91"));
  const auto resized = handle.invoke("pty_resize", {{"alias", kAlias}, {"cols", 100}, {"rows", 30}});
  ASSERT_TRUE(resized) << resized.error();
  EXPECT_TRUE(resized->is_null());
  type(kAlias, "stty size\n");
  EXPECT_TRUE(wait_output(kAlias, "30 100"));
}

TEST_F(PtySessionTest, TheProgramGetsTheFilteredEnvironment) {
  const std::string path = std::string(std::getenv("PATH")) + ":/kelmo-marker";
  // The mixed case shows that names are matched whatever their case. CLAUDECODE goes but
  // CLAUDECODE_X stays, so that rule takes the whole name and not a prefix. The variables are set
  // before the spawn, because the program gets its environment when it starts.
  const ScopedEnv vars[] = {{"MY_Token_Path", "x"}, {"claude_code_x", "x"},   {"Psmux_Home", "x"},     {"CLAUDECODE", "1"},
                            {"CLAUDECODE_X", "kept"}, {"term", "dumb"}, {"PATH", path.c_str()},
                            {"TMUX", "/tmp/kelmo-outer,1,0"}, {"TMUX_PANE", "%7"}};
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  // A file keeps the lines free of prompts, echo and wrapping. Leaving the shell and waiting for
  // its exit ensures that the file is complete when it is read.
  type(kAlias, "env > env.txt; exit\n");
  ASSERT_EQ(wait_exit(kAlias), 0u);

  std::ifstream file(work.path() / "env.txt");
  std::set<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.insert(line);
  for (const char* gone : {"MY_Token_Path=x", "claude_code_x=x", "Psmux_Home=x", "CLAUDECODE=1", "term=dumb",
                           "TMUX=/tmp/kelmo-outer,1,0", "TMUX_PANE=%7"})
    EXPECT_FALSE(lines.contains(gone)) << gone;
  EXPECT_TRUE(lines.contains("CLAUDECODE_X=kept"));
  // The program gets this TERM whatever the surroundings say; the lower-case "term" set above must
  // not reach it either.
  EXPECT_TRUE(lines.contains("TERM=xterm-256color"));
  EXPECT_TRUE(lines.contains("PATH=" + path));
}

TEST_F(PtySessionTest, OutputTravelsInChunksAndTheNewestIsRetained) {
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  // 300000 bytes are more than the 262144 retained, so the buffer must overflow. The tail mark is
  // printed last and tells when all of it has passed through.
  type(kAlias, "head -c 300000 /dev/zero | tr '\\0' x; echo; echo tail-$((3+4))\n");
  ASSERT_TRUE(wait_output(kAlias, "tail-7"));
  const auto replay = attached(kAlias).value_or("");
  EXPECT_EQ(replay.size(), 262144u);
  // Every retained byte has gone out as an event too, in the same order.
  EXPECT_TRUE(handle.wait_for([&](const std::vector<RecordedEvent>& events) { return output_in(events, kAlias).ends_with(replay); }, kLimit));
  for (const auto& e : handle.events_named(events::kPtyData)) {
    // Pins the order of the keys in the payload as well as their names.
    EXPECT_TRUE(e.payload.dump().starts_with(R"({"alias":"kelmo-term","b64":")")) << e.payload.dump();
    EXPECT_LE(text::base64_decode(e.payload["b64"].get<std::string>())->size(), 8192u);
  }
}

TEST_F(PtySessionTest, UnknownKindsAndRefusedFolders) {
  // Kinds are matched exactly, so "Shell" is unknown. The record still says allowed: the folder
  // passed its check, and the kind is looked at only afterwards.
  EXPECT_EQ(spawn(kAlias, "Shell").error(), "띄울 수 없는 프로그램입니다.");
  EXPECT_TRUE(log().front().allowed);
  EXPECT_EQ(log().front().tool, "터미널 열기");

  TempDir elsewhere;
  const auto refusal = handle.app()->broker.check(elsewhere.str(), Access::Exec);
  ASSERT_FALSE(refusal.allowed);
  // Both the kind and the folder are wrong here, and the folder's refusal is the one reported,
  // which confirms that the broker is asked first.
  EXPECT_EQ(spawn(kAlias, "Shell", elsewhere.str()).error(), refusal.reason);
  EXPECT_FALSE(log().front().allowed);
  EXPECT_EQ(log().front().path, refusal.path);
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
}

TEST_F(PtySessionTest, AProgramMissingFromTheSearchPath) {
  // The work folder is empty, so a search path made of it alone has no bash. The reason in
  // parentheses is the system's text for ENOENT.
  const ScopedEnv path("PATH", work.str().c_str());
  EXPECT_EQ(spawn(kAlias).error(),
            "bash 을(를) 띄우지 못했습니다. 이 PC 에 설치돼 있는지 확인해 주세요. (No such file or directory)");
  // A program that fails to start must not leave an entry for its alias behind.
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
  EXPECT_EQ(attached(kAlias), std::nullopt);
}

TEST_F(PtySessionTest, TheMultiplexerKindRunsTmuxOnAServerOfTheRunsOwn) {
  if (!find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  // Keeps the result the same when the tests are themselves run inside tmux.
  const ScopedEnv outside("TMUX", nullptr);
  for (const bool runtime_set : {true, false}) {
    SCOPED_TRACE(runtime_set ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
    // Made anew in each round, so the server of one round has ended and its variable is restored
    // before the next round begins.
    const ProgramTmux own(*handle.pty(), runtime_set);
    // Each round needs its own alias because the waits search all events since the test began; the
    // mark and the exit of the first round would satisfy the second.
    const std::string alias = runtime_set ? "runtime" : "tmp";
    ASSERT_EQ(spawn(alias, "psmux").value_or("failed"), "터미널을 열었습니다 — tmux");
    type(alias, "echo mark-$((6*7))-end\n");
    EXPECT_TRUE(wait_output(alias, "mark-42-end"));

    // "server-{pid}-{16 hex digits}" beside its claim file, the same for every terminal of the run.
    const std::filesystem::path socket = own.socket();
    EXPECT_EQ(socket.parent_path(), own.folder);
    EXPECT_TRUE(std::regex_match(socket.filename().string(), std::regex("server-" + std::to_string(::getpid()) + "-[0-9a-f]{16}")))
        << socket;
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_TRUE(std::filesystem::is_regular_file(socket.string() + ".claim"));
    // A second terminal must share the running server, so the socket path may not change.
    ASSERT_EQ(spawn(alias + "-2", "psmux").value_or("failed"), "터미널을 열었습니다 — tmux");
    EXPECT_EQ(own.socket(), socket.string());

    // Ending the server ends its sessions' programs and leaves neither socket nor lock behind.
    handle.pty()->multiplexer_server().end();
    // The terminals hold only tmux clients, and these exit once their server is gone.
    EXPECT_TRUE(wait_exit(alias));
    EXPECT_TRUE(wait_exit(alias + "-2"));
    // symlink_status does not follow links, so even a dangling link at this path would count as
    // something left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
    EXPECT_FALSE(std::filesystem::exists(socket.string() + ".claim"));
    // A later terminal claims a new name.
    EXPECT_NE(own.socket(), socket.string());
  }
}

TEST_F(PtySessionTest, EndingTheMultiplexerServerEndsTheJobsOfItsSessions) {
  if (!find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  constexpr std::size_t kJobs = 100;
  const ScopedEnv outside("TMUX", nullptr);
  // tmux runs the shell named by SHELL in its panes. Fixing it to bash keeps the user's own shell
  // from deciding what happens to background jobs.
  const ScopedEnv shell("SHELL", find_on_path("bash").value_or("/bin/bash").c_str());
  const ProgramTmux own(*handle.pty());
  const Sleepers held(1);      // jobs with the pane as their standard streams
  const Sleepers detached(2);  // jobs that reach the pane only through their shell
  // The one job that ignores the hang-up and is expected to outlive the server.
  const Sleepers nohup(3);
  ASSERT_EQ(spawn(kAlias, "psmux").value_or("failed"), "터미널을 열었습니다 — tmux");
  // Starts 100 jobs of each of the first two groups and a single nohup job. The mark says only
  // that the shell has got through the line; a forked child may not have become sleep yet, so the
  // counts are waited for separately.
  type(kAlias, "for i in $(seq " + std::to_string(kJobs) + "); do sleep " + held.seconds() + " & sleep " +
                   detached.seconds() + " </dev/null >/dev/null 2>&1 & done; nohup sleep " + nohup.seconds() +
                   " </dev/null >/dev/null 2>&1 & echo started-$((1+1))\n");
  ASSERT_TRUE(wait_output(kAlias, "started-2"));
  ASSERT_TRUE(held.wait_count(kJobs, kLimit));
  ASSERT_TRUE(detached.wait_count(kJobs, kLimit));
  ASSERT_TRUE(nohup.wait_count(1, kLimit));

  // Hanging up the terminal ends only the tmux client in it: the session stays on the server.
  handle.pty()->hang_up_all(PTY_HANG_UP_PATIENCE);
  // Looks once without waiting: the hang-up has returned, and every job must still be there.
  EXPECT_EQ(held.running().size(), kJobs);
  EXPECT_EQ(detached.running().size(), kJobs);

  handle.pty()->multiplexer_server().end();
  EXPECT_TRUE(held.wait_count(0, std::chrono::seconds(5))) << held.running().size() << " held jobs left";
  EXPECT_TRUE(detached.wait_count(0, std::chrono::seconds(5))) << detached.running().size() << " detached jobs left";
  EXPECT_EQ(nohup.running().size(), 1u);
  // Neither the socket nor the claim file may remain.
  EXPECT_EQ(names_in(own.folder), std::vector<std::string>{});
}

TEST_F(PtySessionTest, AStartEndsTheServersOfRunsThatAreGoneAndNoOthers) {
  if (!find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  // Has to come before the folder is asked for, since it points XDG_RUNTIME_DIR at the test's own
  // folder. Otherwise the sweep below would work on the user's real one.
  const ProgramTmux own(*handle.pty());
  const auto folder = platform::private_runtime_folder("kelmo-tmux");
  ASSERT_TRUE(folder) << folder.error();
  std::vector<std::string> servers;
  // Holds a reference, so it also sees the servers added later. It is declared after the list and
  // therefore destroyed before it.
  struct KillServers {
    std::vector<std::string>& sockets;
    ~KillServers() {
      for (const auto& socket : sockets) kill_tmux_server(socket);
    }
  } const kill_servers{servers};
  const auto start_server = [&](const std::string& name, const Sleepers& job) {
    const std::string socket = (*folder / name).string();
    // Noted before the start, so a server is cleaned up even if one of the assertions after it
    // fails.
    servers.push_back(socket);
    // The exec makes sleep replace the shell, so the pane's process is the job itself. The -f
    // /dev/null keeps the user's tmux configuration out, and removing TMUX lets the command run
    // from inside another tmux.
    ASSERT_EQ(std::system(("env -u TMUX tmux -S '" + socket + "' -f /dev/null new-session -d 'exec sleep " + job.seconds() + "'").c_str()), 0);
    ASSERT_TRUE(job.wait_count(1, kLimit)) << name;
  };
  const auto claim = [&] {
    auto taken = platform::RunClaim::take_new(*folder, "server-");
    EXPECT_TRUE(taken) << taken.error();
    return std::move(*taken);
  };

  // A run that was killed: its claim file stays, and nothing holds the lock.
  const Sleepers gone_job(1);
  // The claim is a temporary that ends with this statement, which releases the lock as the death
  // of a run would; only the copied name is kept.
  const std::string gone = claim().name();
  start_server(gone, gone_job);
  // A run that still lives, in this process or another, holds its lock.
  const Sleepers live_job(2);
  // Kept in a variable so that the lock is held until the test ends, across the sweep.
  const platform::RunClaim live = claim();
  start_server(live.name(), live_job);
  // Killed runs whose server never started, or has ended and left its socket file.
  const std::string never_started = claim().name();
  // Neither of these two names is in the list expected at the end, so the sweep has to remove
  // their claim files and the dead socket too.
  const std::string ended = claim().name();
  {
    const Sleepers ended_job(3);
    start_server(ended, ended_job);
    kill_tmux_server((*folder / ended).string());
    ASSERT_TRUE(ended_job.wait_count(0, kLimit));
    // The case needs a socket file with no server behind it, so the test first makes sure that the
    // file outlived the server.
    ASSERT_TRUE(std::filesystem::is_socket(*folder / ended));
  }
  // Not named as the program names its servers: never touched.
  const Sleepers shared_job(4);
  start_server("server", shared_job);
  const Sleepers stray_job(5);
  start_server("server-1-0123456789ABCDEF", stray_job);
  // This gives the stray server a claim file that nobody locks, just like an abandoned one. Only
  // the upper-case digits in its name set it apart, and they must be enough to spare it.
  std::ofstream(*folder / "server-1-0123456789ABCDEF.claim");

  end_abandoned_multiplexer_servers();
  // The jobs that must survive are counted only after this one has ended, when the sweep has had
  // its effect.
  EXPECT_TRUE(gone_job.wait_count(0, std::chrono::seconds(5)));
  EXPECT_EQ(live_job.running().size(), 1u);
  EXPECT_EQ(shared_job.running().size(), 1u);
  EXPECT_EQ(stray_job.running().size(), 1u);
  std::vector<std::string> left{live.name(), live.name() + ".claim", "server", "server-1-0123456789ABCDEF",
                                "server-1-0123456789ABCDEF.claim"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(*folder), left);
  // The live server must still answer, not merely have its files left. tmux names the first
  // session 0 when no name is given.
  EXPECT_EQ(command_output("tmux -S '" + (*folder / live.name()).string() + "' ls -F '#{session_name}'"), "0\n");
}

TEST_F(PtySessionTest, TheMultiplexerStartsItsOwnServerInsideAnother) {
  if (!find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  const ProgramTmux own(*handle.pty());
  // TMUX holds the socket path, the server's process id and the session, separated by commas. This
  // path does not exist, so nothing could be reached through it.
  const std::string outer = "/nonexistent/kelmo-outer-tmux,4242,0";
  const ScopedEnv inside_tmux("TMUX", outer.c_str());
  const ScopedEnv inside_pane("TMUX_PANE", "%42");
  // With the outer TMUX, tmux would refuse to nest and end at once.
  ASSERT_EQ(spawn(kAlias, "psmux").value_or("failed"), "터미널을 열었습니다 — tmux");
  // Inside the pane, tmux talks to the server the pane belongs to, so the file tells which server
  // really runs it. The mark is printed after the file is written.
  type(kAlias, "tmux display -p '#{socket_path}' > socket.txt; echo mark-$((6*7))-end\n");
  ASSERT_TRUE(wait_output(kAlias, "mark-42-end"));
  EXPECT_EQ(read_whole_file(work.path() / "socket.txt"), own.socket() + "\n");
}

TEST_F(PtySessionTest, TheMultiplexerNeverJoinsTheUsersServer) {
  if (!find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  const ProgramTmux own(*handle.pty());
  // The user's server, started from the user's whole environment, under the
  // TMUX_TMPDIR that the program inherits.
  TempDir user_tmp;
  // The place where tmux puts its default socket under TMUX_TMPDIR.
  const std::string user_socket = (user_tmp.path() / ("tmux-" + std::to_string(::geteuid())) / "default").string();
  const std::string user_session = "kelmo-users-own-" + std::to_string(::getpid());
  // Made before the server starts, so a failed start is cleaned up as well.
  struct KillUserServer {
    std::string socket;
    ~KillUserServer() { kill_tmux_server(socket); }
  } const user_server{user_socket};
  // A tmux server hands the environment it was started with to its sessions. If the program's
  // session landed on this server, the withheld value would show up in the pane's env.
  ASSERT_EQ(std::system(("env -u TMUX TMUX_TMPDIR='" + user_tmp.str() + "' KELMO_TEST_SECRET_TOKEN=kelmo-withheld-4242 "
                         "tmux -f /dev/null new-session -d -s " + user_session)
                            .c_str()),
            0);
  const ScopedEnv user_tmpdir("TMUX_TMPDIR", user_tmp.str().c_str());
  // As if the program had been started from a pane of the user's server, the situation in which
  // joining it would be easiest.
  const ScopedEnv inside_user_tmux("TMUX", (user_socket + ",1,0").c_str());
  const ScopedEnv inside_user_pane("TMUX_PANE", "%0");

  ASSERT_EQ(spawn(kAlias, "psmux").value_or("failed"), "터미널을 열었습니다 — tmux");
  type(kAlias, "env > env.txt; tmux ls -F '#{session_name}' > ls.txt 2>&1; echo mark-$((6*7))-end\n");
  ASSERT_TRUE(wait_output(kAlias, "mark-42-end"));

  const std::string env = read_whole_file(work.path() / "env.txt");
  EXPECT_EQ(env.find("kelmo-withheld-4242"), std::string::npos) << env;
  EXPECT_EQ(env.find("TMUX_TMPDIR="), std::string::npos) << env;
  // tmux sets TMUX in its panes to the socket path and a comma, so this names the server the pane
  // runs on.
  EXPECT_NE(env.find("TMUX=" + own.socket() + ","), std::string::npos) << env;
  const std::string listed = read_whole_file(work.path() / "ls.txt");
  // Checked first because an empty listing would pass the next check without proving anything.
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(listed.find(user_session), std::string::npos) << listed;
  // The user's server gained no session of the program's.
  EXPECT_EQ(command_output("tmux -S '" + user_socket + "' ls -F '#{session_name}'"), user_session + "\n");

  // Ending the program's server leaves the user's.
  handle.pty()->multiplexer_server().end();
  EXPECT_TRUE(wait_exit(kAlias));
  EXPECT_EQ(command_output("tmux -S '" + user_socket + "' ls -F '#{session_name}'"), user_session + "\n");
}

TEST_F(PtySessionTest, TheMultiplexerRefusesASocketFolderOthersCanReach) {
  const ProgramTmux own(*handle.pty());
  std::filesystem::create_directory(own.folder);
  // Gives mode 0701: a single execute bit for other users is enough for the refusal. The folder is
  // made ahead of the program, which must not accept it as it finds it.
  std::filesystem::permissions(own.folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  EXPECT_EQ(spawn(kAlias, "psmux").error(), "터미널을 열지 못했습니다: " + own.folder.string() + ": open to other users");
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
  // The refusal comes before a claim or a socket is put into the folder.
  EXPECT_EQ(names_in(own.folder), std::vector<std::string>{});
}

TEST_F(PtySessionTest, InputWaitsInItsQueueWhileTheProgramDoesNotRead) {
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  // A second terminal, to show that one stuck program holds up neither the commands nor its
  // neighbours.
  ASSERT_EQ(spawn("other").value_or("failed"), kOpened);
  // Without -echo the terminal would send the whole megabyte back as output. The loop leaves the
  // input unread until the file "go" appears, and only then does cat take it.
  type(kAlias,
       "stty -echo; echo waiting-$((2+3)); until [ -e go ]; do sleep 0.05; done; cat > got.txt; echo read-$((3+4))\n");
  ASSERT_TRUE(wait_output(kAlias, "waiting-5"));

  // A megabyte of lines in many calls, none of which the program reads yet.
  std::string sent;
  for (int call = 0; sent.size() < 1000000; ++call) {
    std::string lines;
    // The lines stay short because a terminal in line mode holds at most 4096 bytes of one line.
    // The first call sends 10 lines of 14 bytes and 54 of 15, 950 in all, so about a thousand
    // calls make up the megabyte.
    for (int line = 0; line < 64; ++line)
      lines += "call-" + std::to_string(call) + "-line-" + std::to_string(line) + "\n";
    type(kAlias, lines);
    sent += lines;
  }
  EXPECT_EQ(handle.invoke("pty_list")->size(), 2u);
  EXPECT_TRUE(handle.invoke("pty_resize", {{"alias", "other"}, {"cols", 100}, {"rows", 30}}));
  type("other", "stty size\n");
  EXPECT_TRUE(wait_output("other", "30 100"));

  // Once the program reads, everything arrives whole and in order.
  std::ofstream(work.path() / "go");
  // Ctrl-D after a finished line reads as end of input and lets cat end. It goes through the same
  // queue, so it arrives behind everything sent before it.
  type(kAlias, "\x04");
  ASSERT_TRUE(wait_output(kAlias, "read-7"));
  const std::string got = read_whole_file(work.path() / "got.txt");
  EXPECT_EQ(got.size(), sent.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of text.
  EXPECT_TRUE(got == sent);
}

TEST_F(PtySessionTest, ReopeningEndsWhatTheEndedSessionLeftRunning) {
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  // The background subshell keeps the terminal as its output after the shell has gone, and it
  // would print "late" two seconds on. The pattern below asks for digits, so the echoed "$!"
  // cannot match it.
  type(kAlias, "(sleep 2; echo late; sleep 30) & echo \"leftover-$!-pid\"; exit\n");
  const std::regex printed_pid("leftover-([0-9]+)-pid");
  std::smatch found;
  // The match refers into this string, so it has to live outside the predicate and stay unchanged
  // until the pid has been copied out.
  std::string before;
  ASSERT_TRUE(handle.wait_for(
      [&](const std::vector<RecordedEvent>& events) {
        before = output_in(events, kAlias);
        return std::regex_search(before, found, printed_pid);
      },
      kLimit))
      << before;
  const std::string pid = found[1];
  ASSERT_TRUE(wait_exit(kAlias));
  // The leftover must outlive its shell here, or finding it gone after the reopening would say
  // nothing.
  ASSERT_TRUE(process_runs(pid));

  // Output from before this point is cut off later, because the echo of the first command contains
  // the word "late" itself.
  const auto reopened_at = handle.events().size();
  ASSERT_EQ(spawn(kAlias).value_or("failed"), kOpened);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (process_runs(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(process_runs(pid));

  // Past the moment the leftover would have printed.
  type(kAlias, "sleep 3; echo settled-$((1+1))\n");
  // The new shell sleeps for three seconds and the leftover would have printed after two, so by
  // this mark its output would have arrived.
  ASSERT_TRUE(wait_output(kAlias, "settled-2"));
  const auto events = handle.events();
  const std::vector<RecordedEvent> since_reopening(events.begin() + static_cast<std::ptrdiff_t>(reopened_at), events.end());
  const std::string after = output_in(since_reopening, kAlias);
  EXPECT_EQ(after.find("late"), std::string::npos) << after;
}

TEST_F(PtySessionTest, AcknowledgedOutputHoldsAFloodingProgram) {
  constexpr std::uint64_t kFlood = 8000000;
  for (const bool acknowledging : {true, false}) {
    const std::string alias = acknowledging ? "paced" : "unpaced";
    ASSERT_EQ(spawn(alias).value_or("failed"), kOpened);
    const auto ack = [&](std::uint64_t bytes) {
      const auto answer = handle.invoke("pty_ack", {{"alias", alias}, {"bytes", bytes}});
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
    };
    // Pacing begins with the first acknowledgement, even one of zero bytes, so this has to come
    // before the flood. The other round never acknowledges and must run through unhindered.
    if (acknowledging) ack(0);
    type(alias, "head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; exit\n");

    OutputFollower follower{alias};
    std::uint64_t acked = 0;
    // Asks for both the exit and all the bytes, so it does not matter which of the two is reported
    // last.
    const auto done = [&] { return follower.exited && follower.bytes >= kFlood; };
    const auto seen_more_than = [&](std::uint64_t bytes) {
      // The bound is captured by value because the parameter is gone by the time the predicate
      // runs; the follower outlives it and is shared.
      return [&, bytes](const std::vector<RecordedEvent>& events) {
        follower.take(events);
        return follower.bytes > bytes;
      };
    };
    if (acknowledging) {
      // With nothing acknowledged past the start, the program is held at the limit.
      ASSERT_TRUE(handle.wait_for(seen_more_than(PTY_UNACKED_MAX - 1), kLimit)) << follower.bytes;
      // Room is checked before a read, so one more chunk may pass the limit. The half second has
      // to stay shorter than the patience after which a flow that gets no acknowledgement is let
      // go.
      EXPECT_FALSE(handle.wait_for(seen_more_than(PTY_UNACKED_MAX + PTY_READ_CHUNK), std::chrono::milliseconds(500)))
          << follower.bytes;
    }
    while (!done()) {
      const bool moved = handle.wait_for(
          [&](const std::vector<RecordedEvent>& events) {
            follower.take(events);
            // With acknowledgements, any new byte wakes the loop so that it can answer; without
            // them, only the end does.
            return done() || (acknowledging && follower.bytes > acked);
          },
          kLimit);
      ASSERT_TRUE(moved) << alias << " stalled at " << follower.bytes;
      if (!acknowledging) continue;
      ASSERT_LE(follower.bytes, acked + PTY_UNACKED_MAX + PTY_READ_CHUNK);
      // An acknowledgement carries the bytes since the last one, not a total: with 300 seen and
      // 200 acknowledged before, it sends 100.
      ack(follower.bytes - acked);
      acked = follower.bytes;
    }
  }
}

TEST_F(PtySessionTest, HangingUpEveryTerminalEndsTheJobsOfItsShells) {
  constexpr int kJobs = 200;
  const Sleepers held(1);      // jobs with the terminal as their standard streams
  const Sleepers detached(2);  // jobs that reach the terminal only through their shell
  const Sleepers nohup(3);
  for (const std::string alias : {"one", "two"}) {
    ASSERT_EQ(spawn(alias).value_or("failed"), kOpened);
    // Each shell starts 200 jobs of either kind, so the two together make the 2 * kJobs waited for
    // below.
    type(alias, "for i in $(seq " + std::to_string(kJobs) + "); do sleep " + held.seconds() + " & sleep " +
                    detached.seconds() + " </dev/null >/dev/null 2>&1 & done; echo started-$((1+1))\n");
    ASSERT_TRUE(wait_output(alias, "started-2"));
  }
  type("two", "nohup sleep " + nohup.seconds() + " </dev/null >/dev/null 2>&1 &\n");
  ASSERT_TRUE(held.wait_count(2 * kJobs, kLimit));
  ASSERT_TRUE(detached.wait_count(2 * kJobs, kLimit));
  ASSERT_TRUE(nohup.wait_count(1, kLimit));

  // Unlike the tmux case, the jobs belong to the terminals' own shells here, so they must go with
  // them.
  handle.pty()->hang_up_all(PTY_HANG_UP_PATIENCE);
  EXPECT_TRUE(held.wait_count(0, std::chrono::seconds(5))) << held.running().size() << " held jobs left";
  EXPECT_TRUE(detached.wait_count(0, std::chrono::seconds(5))) << detached.running().size() << " detached jobs left";
  // What ignores the hang-up on purpose stays, as with any terminal.
  EXPECT_EQ(nohup.running().size(), 1u);
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
}

TEST_F(PtySessionTest, HangingUpWaitsOnlySoLongForAShellThatIgnoresIt) {
  const Sleepers jobs(4);
  ASSERT_EQ(spawn("stubborn").value_or("failed"), kOpened);
  ASSERT_EQ(spawn("plain").value_or("failed"), kOpened);
  // An empty trap makes the shell ignore the hang-up. The mark is waited for because a hang-up
  // sent before the trap is set would end the shell.
  type("stubborn", "trap '' HUP; echo ignoring-$((1+1))\n");
  ASSERT_TRUE(wait_output("stubborn", "ignoring-2"));
  // This job belongs to the other shell, the one that does end. It must not be spared because its
  // neighbour holds out.
  type("plain", "sleep " + jobs.seconds() + " </dev/null >/dev/null 2>&1 &\n");
  ASSERT_TRUE(jobs.wait_count(1, kLimit));

  const auto started = std::chrono::steady_clock::now();
  auto hanging_up = std::async(std::launch::async, [&] { handle.pty()->hang_up_all(PTY_HANG_UP_PATIENCE); });
  ASSERT_EQ(hanging_up.wait_for(kLimit), std::future_status::ready);
  // The call must wait the full patience for the stubborn shell, while the bound above shows that
  // it does not wait for good.
  EXPECT_GE(std::chrono::steady_clock::now() - started, PTY_HANG_UP_PATIENCE);
  EXPECT_TRUE(jobs.wait_count(0, std::chrono::seconds(5)));
}
