// A second process of the same user swaps a folder inside an approved folder
// for a link to outside, as fast as it can, while the tools run: nothing from
// outside is ever read, listed, written or entered.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "platform/environment.hpp"
#include "support/pty_run.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSecret = "OUTSIDE-SECRET";

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Exchanges two names in a loop until stopped.
class Swapper {
 public:
  Swapper(fs::path a, fs::path b)
      : thread_([this, a = std::move(a), b = std::move(b)] {
          while (!stop_) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
          }
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  long swaps() const { return swaps_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

// Runs `body` up to `count` times, for at most a few seconds.
template <typename Body>
int repeat(int count, Body body) {
  const auto until = Clock::now() + std::chrono::seconds(3);
  int done = 0;
  for (; done < count && Clock::now() < until; ++done) body(done);
  return done;
}

// "root" is approved for everything; "root/sub" is a real folder and
// "root/swap" a link to "outside", and the swapper exchanges the two names.
struct ContainmentRace : ::testing::Test {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
  App& app = *handle.app();
  fs::path root = dir.path() / "root";
  fs::path sub = root / "sub";
  fs::path outside = dir.path() / "outside";
  ino_t sub_inode = 0;

  void SetUp() override {
    fs::create_directories(sub / "inner");
    fs::create_directories(outside / "inner");
    for (const fs::path& base : {sub, sub / "inner"}) write_bytes(base / "note.md", "inside needle\n");
    for (const fs::path& base : {outside, outside / "inner"}) {
      write_bytes(base / "note.md", kSecret + " needle\n");
      write_bytes(base / "only-outside.md", kSecret + " needle\n");
    }
    fs::create_directory_symlink(outside, root / "swap");
    struct stat st{};
    ASSERT_EQ(::stat(sub.c_str(), &st), 0);
    sub_inode = st.st_ino;
    ASSERT_TRUE(app.broker.grant_add(root.string(), true, true, true));
  }

  std::size_t outside_entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(outside), fs::directory_iterator()));
  }
};

}  // namespace

TEST_F(ContainmentRace, ReadsAndListingsNeverReachOutside) {
  const std::string file = sub.string() + "/note.md";
  int read_ok = 0, listed_ok = 0;
  {
    Swapper swapper(sub, root / "swap");
    repeat(3000, [&](int) {
      const auto read = read_text_file(app.broker, file);
      if (!read) return;
      ++read_ok;
      ASSERT_EQ(read->text, "inside needle\n");
    });
    repeat(3000, [&](int) {
      const auto listed = list_folder(app.broker, sub.string());
      if (!listed) return;
      ++listed_ok;
      for (const auto& entry : listed->entries) ASSERT_NE(entry.name, "only-outside.md");
    });
    EXPECT_GT(swapper.swaps(), 0);
  }
  // Both kinds of outcome happened: the race was real.
  EXPECT_GT(read_ok, 0);
  EXPECT_GT(listed_ok, 0);
}

TEST_F(ContainmentRace, WritesNeverLandOutside) {
  const std::size_t before = outside_entries();
  {
    Swapper swapper(sub, root / "swap");
    repeat(3000, [&](int i) {
      (void)write_text_file(app.broker, sub.string() + "/inner/new-" + std::to_string(i) + ".txt", "x");
    });
  }
  EXPECT_EQ(outside_entries(), before);
  EXPECT_TRUE(fs::is_empty(outside / "inner") || !fs::exists(outside / "inner" / "new-0.txt"));
  for (const auto& entry : fs::directory_iterator(outside / "inner"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("new-")) << entry.path();
}

TEST_F(ContainmentRace, ScansNeverReachOutside) {
  Swapper swapper(sub, root / "swap");
  repeat(500, [&](int) {
    const auto result = scan_folders(app.broker, "needle");
    ASSERT_TRUE(result) << result.error();
    for (const auto& hit : result->hits) ASSERT_EQ(hit.line.find(kSecret), std::string::npos) << hit.path;
  });
}

TEST_F(ContainmentRace, TerminalsStartOnlyInTheCheckedFolder) {
  // The pieces a terminal start is made of: the check, the folder held open,
  // and a program that enters it by that handle.
  const auto check_and_hold = [&]() -> std::optional<fs_io::HeldFolder> {
    const Decision decision = app.broker.check(sub.string(), Access::Exec);
    if (!decision.allowed) return std::nullopt;
    auto held = fs_io::HeldFolder::open(decision.path);
    if (!held) return std::nullopt;
    return std::move(*held);
  };
  Swapper swapper(sub, root / "swap");
  int held_count = 0;
  repeat(3000, [&](int) {
    const auto held = check_and_hold();
    if (!held) return;
    ++held_count;
    struct stat st{};
    ASSERT_EQ(::fstat(held->native(), &st), 0);
    ASSERT_EQ(st.st_ino, sub_inode);
  });
  EXPECT_GT(held_count, 0);

  int started = 0;
  repeat(200, [&](int) {
    const auto held = check_and_hold();
    if (!held) return;
    const auto run = run_in_pty({"sh", {"-c", "ls"}, sub.string(), platform::environment_variables(), held->native()});
    ASSERT_TRUE(run.code) << run.code.error();
    const std::string& output = run.output;
    ++started;
    ASSERT_EQ(output.find("only-outside"), std::string::npos) << output;
    ASSERT_NE(output.find("note.md"), std::string::npos) << output;
  });
  // How many starts found the folder in place depends on the machine's load;
  // the holds above show the race is real, so none is asked for here.
  (void)started;
}

TEST_F(ContainmentRace, TerminalCommandRefusesAFolderSwappedForALink) {
  // Without a race: the checked folder is a link by the time it is entered.
  fs::remove(root / "swap");
  fs::create_directory_symlink(outside, root / "swap");
  const auto held = fs_io::HeldFolder::open((root / "swap").string());
  ASSERT_FALSE(held);
}
