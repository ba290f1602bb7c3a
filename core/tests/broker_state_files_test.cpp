// Whatever the data folder holds in place of grants.json and audit.jsonl, the
// start goes on: such a file reads as unreadable, appends go only into a regular
// file, an unreadable grants.json is kept aside (beside every earlier copy)
// before it is replaced, and the temporaries of a cut-short save are cleared.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "broker/broker.hpp"
#include "broker/grants_file.hpp"
#include "broker/state_files.hpp"
#include "platform/posix/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Replaces what the file held, and writes through a link to its target. The stream is a temporary,
// so it is closed and flushed before the caller's next statement can load the file.
void put(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string audit_line(int i) {
  return R"({"at":"2025-01-01 00:00:00","tool":"파일 읽기","access":"read","path":"/p/)" + std::to_string(i) +
         R"(","allowed":true,"reason":"r"})" + "\n";
}

Decision refusal(std::string path) { return Decision{false, std::move(path), Access::Read, "이유", std::nullopt}; }

// Crosses the pipe as raw bytes, so it must stay trivially copyable: a string or vector here would
// carry a pointer that means nothing in the parent.
struct Loaded {
  std::size_t grants = 0;
  std::size_t ring = 0;
};

// Loads the broker in a child process, so that a load that blocks, reads without
// end, throws or aborts fails the test instead of taking the test run with it.
std::optional<Loaded> load_in_child(const fs::path& data) {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) return std::nullopt;
  const pid_t child = ::fork();
  // The child never leaves this block: its ways out end in _exit, which neither runs the exit
  // handlers nor flushes the output buffers copied from the parent a second time.
  if (child == 0) {
    ::close(ends[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 2 << 30 is 2 GiB of address space. An endless read then fails to allocate, throws and ends
    // in exit code 2. The sanitizers are left out because their own mappings reserve far more than
    // that.
    const rlimit room{std::size_t{2} << 30, std::size_t{2} << 30};  // a read without end stops here
    ::setrlimit(RLIMIT_AS, &room);
#endif
    try {  // an exception must not run the rest of the suite in the child
      const Broker broker = Broker::load(data);
      const Loaded loaded{broker.grants().size(), broker.audit_tail(1000).size()};
      const bool sent = ::write(ends[1], &loaded, sizeof loaded) == static_cast<ssize_t>(sizeof loaded);
      ::_exit(sent ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(ends[1]);
  // The parent's write end has to be closed by now: a child that dies without writing then leaves
  // an end of file, so poll wakes at once, read returns 0 and loaded stays empty. With that end
  // open, poll would sit out its ten seconds.
  const platform::UniqueFd answer(ends[0]);
  pollfd waiting{answer.get(), POLLIN, 0};
  std::optional<Loaded> loaded;
  if (::poll(&waiting, 1, 10'000) == 1) {
    Loaded got;
    if (::read(answer.get(), &got, sizeof got) == static_cast<ssize_t>(sizeof got)) loaded = got;
  }
  if (!loaded) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An answer alone is not enough. A killed child did not exit normally, and codes 1 and 2 stand
  // for a failed write and an exception, so these give nullopt.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return loaded;
}

// The paths derive from dir, which therefore comes first. data and work exist before a test
// begins; elsewhere is just a path, so a link to it is broken until a test writes that file.
struct StateFilesTest : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::path work = dir.path() / "work";
  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(work);
  }
};

// What the data folder may hold in place of one of its files.
struct FolderState {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& elsewhere, std::string_view readable_text)> make;
};

// Opening a pipe for reading normally waits for a writer, and /dev/zero has no end: these two are
// why the loads run in a child.
const FolderState kStates[] = {
    {"a folder", [](const fs::path& file, const fs::path&, std::string_view) { fs::create_directory(file); }},
    {"a named pipe", [](const fs::path& file, const fs::path&, std::string_view) { ::mkfifo(file.c_str(), 0644); }},
    {"a link to /dev/zero",
     [](const fs::path& file, const fs::path&, std::string_view) { fs::create_symlink("/dev/zero", file); }},
    {"a link to a readable file elsewhere",
     [](const fs::path& file, const fs::path& elsewhere, std::string_view text) {
       put(elsewhere, text);
       fs::create_symlink(elsewhere, file);
     }},
    {"a broken link",
     [](const fs::path& file, const fs::path& elsewhere, std::string_view) { fs::create_symlink(elsewhere, file); }},
};

}  // namespace

TEST_F(StateFilesTest, NoStateOfAFileStopsTheStart) {
  const std::string grants_text = grants_file_text({{"g1-0", work.string(), true, false, false, "t"}});
  for (const auto& state : kStates) {
    for (const bool grants : {true, false}) {
      const fs::path file = data / (grants ? "grants.json" : "audit.jsonl");
      state.make(file, elsewhere, grants ? grants_text : audit_line(1));
      const auto loaded = load_in_child(data);
      if (!loaded) {
        ADD_FAILURE() << file.filename() << " as " << state.name << ": the load blocked, threw or aborted";
      } else {
        EXPECT_EQ(loaded->grants, 0u) << state.name;
        EXPECT_EQ(loaded->ring, 0u) << state.name;
      }
      // remove_all deletes a link and not its target, so elsewhere needs its own removal before
      // the broken-link state, which counts on it being absent.
      fs::remove_all(file);
      fs::remove_all(elsewhere);
    }
  }
}

TEST_F(StateFilesTest, GrantsFileBeyondSixteenMebibytesIsUnreadable) {
  const std::string list = grants_file_text({{"g1-0", work.string(), true, false, false, "t"}});
  // Trailing spaces are legal JSON, so the size alone decides. The padding brings the file to 16
  // << 20 = 16777216 bytes here, and to one byte more below.
  put(data / "grants.json", list + std::string((16u << 20) - list.size(), ' '));
  EXPECT_EQ(Broker::load(data).grants().size(), 1u);  // 16 MiB exactly still reads
  put(data / "grants.json", list + std::string((16u << 20) - list.size() + 1, ' '));
  EXPECT_TRUE(Broker::load(data).grants().empty());
}

TEST_F(StateFilesTest, AppendsGoOnlyIntoARegularFile) {
  const fs::path log = data / "audit.jsonl";
  Broker broker = Broker::load(data);
  const auto append = [&] {
    broker.audit("파일 읽기", refusal("/x"));
    EXPECT_FALSE(broker.audit_tail(std::nullopt).empty());  // the ring still has it
  };

  put(elsewhere, "elsewhere\n");
  fs::create_symlink(elsewhere, log);
  append();
  EXPECT_EQ(read_whole_file(elsewhere), "elsewhere\n");
  // The link has to survive as well: swapping it for a new regular file would also have left the
  // target unchanged.
  EXPECT_TRUE(fs::is_symlink(log));
  fs::remove(log);

  fs::create_symlink(dir.path() / "nothing-here", log);
  append();
  EXPECT_FALSE(fs::exists(dir.path() / "nothing-here"));  // a broken link is not created through
  fs::remove(log);

  ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
  // O_NONBLOCK lets this open return with no writer present. With a reader in place a writer could
  // open the pipe and leave bytes in it, so finding none afterwards shows that the append kept
  // out.
  const platform::UniqueFd reader(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  append();
  char byte;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the entry went into the pipe";
}

TEST_F(StateFilesTest, UnreadableGrantsFileIsSetAsideBeforeTheFirstSave) {
  const fs::path file = data / "grants.json";
  // Taken in each case below, so the file set aside has to go to the next name, the one with .1.
  const fs::path older = data / "grants.json.unreadable";
  const fs::path aside = data / "grants.json.unreadable.1";
  // Well-formed JSON, but the entry carries just three fields. The whole file then counts as
  // unreadable instead of giving a partial grant.
  const std::string malformed = R"([{"id":"old","root":"/r","read":true}])";
  const std::string readable = grants_file_text({{"g1-0", work.string(), true, false, false, "t"}});
  const struct {
    const char* name;
    std::function<void()> make;
    std::function<void()> check_aside;
  } cases[] = {
      {"malformed text", [&] { put(file, malformed); }, [&] { EXPECT_EQ(read_whole_file(aside), malformed); }},
      {"beyond 16 MiB", [&] { put(file, readable + std::string(16u << 20, ' ')); },
       [&] { EXPECT_GT(fs::file_size(aside), 16u << 20); }},
      {"a folder", [&] { fs::create_directories(file / "inside"); },
       [&] { EXPECT_TRUE(fs::exists(aside / "inside")); }},
      {"a link to a file elsewhere",
       [&] {
         put(elsewhere, readable);
         fs::create_symlink(elsewhere, file);
       },
       [&] {
         // What moves is the link itself. The file it points to keeps its content, so the later
         // save did not write through the link either.
         EXPECT_TRUE(fs::is_symlink(aside));
         EXPECT_EQ(read_whole_file(elsewhere), readable);
       }},
  };
  for (const auto& c : cases) {
    put(older, "an older one");  // kept from an earlier start: never replaced
    c.make();
    Broker broker = Broker::load(data);
    ASSERT_TRUE(broker.grants().empty()) << c.name;
    ASSERT_TRUE(broker.grant_add(work.string(), true, false, false)) << c.name;
    c.check_aside();
    EXPECT_EQ(read_whole_file(older), "an older one") << c.name;
    EXPECT_EQ(Broker::load(data).grants().size(), 1u) << c.name;
    // Once a run: the next save replaces the new file and leaves the ones aside alone.
    ASSERT_TRUE(broker.grant_add(work.string(), false, true, false)) << c.name;
    c.check_aside();
    EXPECT_EQ(read_whole_file(older), "an older one") << c.name;
    EXPECT_FALSE(fs::exists(data / "grants.json.unreadable.2")) << c.name;
    EXPECT_TRUE(Broker::load(data).grants().at(0).write) << c.name;
    fs::remove_all(file);
    fs::remove_all(older);
    fs::remove_all(aside);
    fs::remove_all(elsewhere);
  }
}

TEST_F(StateFilesTest, EachBadStartKeepsItsOwnCopyByteForByte) {
  const fs::path file = data / "grants.json";
  // The length 8 is needed: without it the second string would end at the NUL, six bytes in, and
  // neither the NUL nor the 0xff would be tested.
  const std::string copies[] = {"[{\"first\"", std::string("second\0\xff", 8), "[] third"};
  const fs::path names[] = {data / "grants.json.unreadable", data / "grants.json.unreadable.1",
                            data / "grants.json.unreadable.2"};
  // Each pass puts a bad file over the good list saved by the pass before. With start = 1 the copy
  // goes to .1, and the inner loop checks again that the plain name still holds the first copy.
  for (std::size_t start = 0; start < std::size(copies); ++start) {
    put(file, copies[start]);
    Broker broker = Broker::load(data);
    ASSERT_TRUE(broker.grants().empty());
    ASSERT_TRUE(broker.grant_add(work.string(), true, false, false)) << start;
    for (std::size_t kept = 0; kept <= start; ++kept) EXPECT_EQ(read_whole_file(names[kept]), copies[kept]) << start;
    EXPECT_EQ(Broker::load(data).grants().size(), 1u) << start;
  }
  EXPECT_FALSE(fs::exists(data / "grants.json.unreadable.3"));
}

TEST_F(StateFilesTest, WithEveryNameAsideTakenTheUnreadableFileStaysUntilOneIsFree) {
  const fs::path file = data / "grants.json";
  put(file, "not a list");
  put(data / "grants.json.unreadable", "0");
  // The plain name plus 1 to ASIDE_NAMES - 1 makes ASIDE_NAMES names in all. Each file holds its
  // own number, so an overwritten one would show.
  for (int number = 1; number < ASIDE_NAMES; ++number)
    put(data / ("grants.json.unreadable." + std::to_string(number)), std::to_string(number));

  Broker broker = Broker::load(data);
  // Adding succeeds although the list cannot reach the disk: with nowhere to move the old file,
  // keeping it comes before storing the new list.
  ASSERT_TRUE(broker.grant_add(work.string(), true, false, false));
  EXPECT_EQ(read_whole_file(file), "not a list");
  EXPECT_EQ(broker.grants().size(), 1u) << "the list in memory goes on";
  EXPECT_FALSE(fs::exists(data / ("grants.json.unreadable." + std::to_string(ASIDE_NAMES))));

  // A name freed in the middle is the next one used; the others are untouched.
  fs::remove(data / "grants.json.unreadable.500");
  // The same broker tries again on its next save: 500 is the one free name and takes the old text,
  // after which the new list is written.
  ASSERT_TRUE(broker.grant_add(work.string(), false, true, false));
  EXPECT_EQ(read_whole_file(data / "grants.json.unreadable.500"), "not a list");
  EXPECT_EQ(read_whole_file(data / "grants.json.unreadable"), "0");
  EXPECT_EQ(read_whole_file(data / "grants.json.unreadable.999"), "999");
  EXPECT_TRUE(Broker::load(data).grants().at(0).write);
}

TEST_F(StateFilesTest, MissingOrReadableGrantsFileIsNotSetAside) {
  for (const bool present : {false, true}) {
    if (present) put(data / "grants.json", grants_file_text({{"g1-0", work.string(), true, false, false, "t"}}));
    Broker broker = Broker::load(data);
    ASSERT_TRUE(broker.grant_add(work.string(), true, true, false));
    EXPECT_FALSE(fs::exists(data / "grants.json.unreadable")) << present;
  }
}

TEST_F(StateFilesTest, LeftoverTemporariesOfASaveAreRemovedAtStart) {
  const char* removed[] = {"grants.json.AbC123", "grants.json.zzzzzz", "grants.json.000000"};
  // Each name misses the pattern of "grants.json." plus six ASCII letters or digits: a suffix of
  // three, seven or ten characters, a dash, another file's name, or no suffix at all. The one
  // ending in 한 has six bytes of suffix in UTF-8, but just three of them are ASCII.
  const char* kept[] = {"grants.json.abc",     "grants.json.unreadable", "grants.json.ABCDEFG",
                        "grants.json.ab-123",  "grants.json.abc한",      "audit.jsonl.AbC123",
                        "xgrants.json.AbC123", "grants.json"};
  for (const char* name : removed) put(data / name, "{");
  for (const char* name : kept) put(data / name, "[]");
  // The name does fit the pattern, so its type is what keeps it.
  fs::create_directory(data / "grants.json.Dir123");  // a folder is no leftover
  Broker::load(data);
  for (const char* name : removed) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(data / name)) << name;
  EXPECT_TRUE(fs::is_directory(data / "grants.json.Dir123"));
}
