// An orderly close lets a write under way finish, or takes back its new file when
// it takes too long: the target keeps its old content or gets the new one whole,
// and nothing is left beside it. A slow disk is played by holding fsync.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/replace_file_at.hpp"
#include "platform/posix/running_writes.hpp"
#include "platform/posix/unique_fd.hpp"
#include "support/child_process.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/fs/file_tools.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The held disk: an fsync of a file whose name starts with `prefix` waits until released.
struct HeldSync {
  std::mutex lock;
  std::condition_variable changed;
  std::string prefix;  // empty: nothing is held
  int holding = 0;
  bool released = false;
};
HeldSync held;

void hold_syncs_of(const std::string& name) {
  std::lock_guard lock(held.lock);
  held.prefix = name + ".";
  held.released = false;
}

void wait_until_a_sync_is_held() {
  std::unique_lock lock(held.lock);
  held.changed.wait(lock, [] { return held.holding > 0; });
}

void release_syncs() {
  std::lock_guard lock(held.lock);
  held.released = true;
  held.prefix.clear();
  held.changed.notify_all();
}

std::string name_of(int fd) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  if (n <= 0) return {};
  return fs::path(std::string(target, static_cast<std::size_t>(n))).filename().string();
}

}  // namespace

// Every fsync of this test program comes here first (the program's own symbol
// goes before the C library's).
extern "C" int fsync(int fd) {
  {
    std::unique_lock lock(held.lock);
    if (!held.prefix.empty() && name_of(fd).starts_with(held.prefix)) {
      ++held.holding;
      held.changed.notify_all();
      held.changed.wait(lock, [] { return held.released; });
      --held.holding;
    }
  }
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace {

const std::string kOld = "old content\n";
const std::string kNew(256 * 1024, 'n');

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  return out;
}

struct HeldWrite {
  TempDir dir;
  fs::path target = dir.path() / "note.txt";
  platform::UniqueFd folder{::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  platform::RunningWrites writes;
  std::future<std::expected<void, int>> result;

  // Starts a write of kNew over kOld and answers once it is held in its fsync.
  void start() {
    write_bytes(target, kOld);
    hold_syncs_of("note.txt");
    result = std::async(std::launch::async, [this] {
      return platform::replace_file_at(folder.get(), "note.txt", kNew, 0666, writes);
    });
    wait_until_a_sync_is_held();
  }
  ~HeldWrite() {
    release_syncs();
    if (result.valid()) result.wait();
  }
};

}  // namespace

TEST(WriteAtClose, AWriteThatFinishesWithinThePatienceIsWaitedFor) {
  HeldWrite write;
  write.start();
  auto closed = std::async(std::launch::async, [&] { return write.writes.close(1h); });
  // The close has begun once no write may begin any more.
  while (write.writes.begin()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(closed.wait_for(50ms), std::future_status::timeout) << "the close did not wait";
  release_syncs();
  EXPECT_TRUE(closed.get());
  EXPECT_TRUE(write.result.get().has_value());
  EXPECT_EQ(read_whole_file(write.target), kNew);
  EXPECT_EQ(names_in(write.dir.path()), std::vector<std::string>{"note.txt"});
}

TEST(WriteAtClose, AWriteStillHeldWhenThePatienceEndsLosesItsNewFile) {
  HeldWrite write;
  write.start();
  ASSERT_EQ(names_in(write.dir.path()).size(), 2u) << "the new file is there while the write runs";
  EXPECT_FALSE(write.writes.close(100ms));
  // The writer is still held: what the process leaves if it ends now.
  EXPECT_EQ(names_in(write.dir.path()), std::vector<std::string>{"note.txt"});
  EXPECT_EQ(read_whole_file(write.target), kOld);

  release_syncs();
  const auto written = write.result.get();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), ECANCELED);
  EXPECT_EQ(read_whole_file(write.target), kOld);
  EXPECT_EQ(names_in(write.dir.path()), std::vector<std::string>{"note.txt"});
}

TEST(WriteAtClose, NoWriteBeginsOnceTheCloseHasBegun) {
  TempDir dir;
  const platform::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  platform::RunningWrites writes;
  EXPECT_TRUE(writes.close(1h)) << "nothing was running";
  const auto written = platform::replace_file_at(folder.get(), "note.txt", "text", 0666, writes);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), ECANCELED);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// The file tools' write reports to the process's own registry, which the program's
// close uses (in a child: that registry stays closed).
TEST(WriteAtClose, TheWriteToolsWriteIsTakenBackByTheProgramsClose) {
  TempDir dir;
  const fs::path folder = dir.path() / "work";
  fs::create_directories(folder);
  const fs::path target = folder / "note.txt";
  const std::string report = in_child([&]() -> std::string {
    write_bytes(target, kOld);
    RecordingHandle handle(dir.path() / "data");
    App& app = *handle.app();
    if (!app.broker.grant_add(folder.string(), true, true, false)) return "no grant";
    hold_syncs_of("note.txt");
    auto written = std::async(std::launch::async, [&] { return write_text_file(app.broker, target.string(), kNew); });
    wait_until_a_sync_is_held();
    std::string out = platform::running_writes().close(100ms) ? "waited" : "gave up";
    for (const auto& name : names_in(folder)) out += "\n" + name;
    out += read_whole_file(target) == kOld ? "\nold content" : "\nchanged content";
    release_syncs();
    const auto answer = written.get();
    out += "\n" + (answer ? *answer : answer.error());
    return out;
  });
  EXPECT_EQ(report, "gave up\nnote.txt\nold content\n쓰지 못했습니다: Operation canceled");
}
