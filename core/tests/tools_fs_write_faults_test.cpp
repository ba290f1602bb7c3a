// A write killed at any moment, or one that runs out of room, leaves the file
// with its old content or its new content whole, never a cut or empty one.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kOldText(64 * 1024, 'o');
const std::string kNewText(1 << 20, 'n');

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "<name>." and six letters or digits: the new file of a write that was cut short.
bool is_new_file_of(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 7 || !entry.starts_with(name) || entry[name.size()] != '.') return false;
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end(), letter);
}

// The names in `folder` other than `name`.
std::vector<std::string> others_in(const fs::path& folder, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != name) out.push_back(entry.path().filename().string());
  return out;
}

// A child writing `content` over `folder`/`name` through the file tools' own
// write. It is running once this returns.
pid_t start_writer(const fs::path& folder, const std::string& name, const std::string& content) {
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(started[0]);
    (void)!::write(started[1], "+", 1);
    ::_exit(fs_io::write_no_follow(folder.string(), name, content) ? 1 : 0);
  }
  ::close(started[1]);
  char byte;
  (void)!::read(started[0], &byte, 1);
  ::close(started[0]);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(WriteFaults, AKilledWriteLeavesTheOldOrTheNewContentWhole) {
  TempDir dir;
  const std::string name = "note.txt";
  const fs::path target = dir.path() / name;

  // Kills are spread over the time a whole write takes on this machine.
  Clock::duration longest{};
  for (int i = 0; i < 3; ++i) {
    write_bytes(target, kOldText);
    const auto start = Clock::now();
    const int status = wait_for(start_writer(dir.path(), name, kNewText));
    longest = std::max(longest, Clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(read_whole_file(target), kNewText);
  }
  const auto spread = std::chrono::duration_cast<std::chrono::microseconds>(longest * 3 / 2).count();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, std::max<long>(spread, 1));

  int killed = 0, killed_before_the_new = 0, left_behind = 0;
  for (int round = 0; round < 60; ++round) {
    write_bytes(target, kOldText);
    const pid_t writer = start_writer(dir.path(), name, kNewText);
    ASSERT_GT(writer, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(writer, SIGKILL);
    const bool was_killed = WIFSIGNALED(wait_for(writer));
    killed += was_killed;

    const std::string now = read_whole_file(target);
    ASSERT_TRUE(now == kOldText || now == kNewText)
        << "round " << round << ": " << now.size() << " bytes, killed " << was_killed;
    killed_before_the_new += was_killed && now == kOldText;
    // A killed write may leave its own new file beside the old, and nothing else.
    const auto others = others_in(dir.path(), name);
    ASSERT_LE(others.size(), 1u) << "round " << round;
    for (const auto& other : others) {
      ASSERT_TRUE(is_new_file_of(other, name)) << other;
      ++left_behind;
      fs::remove(dir.path() / other);
    }
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(killed_before_the_new, 0) << "no kill came before the new content was in place";
  RecordProperty("killed", killed);
  RecordProperty("left_behind", left_behind);
}

namespace {

const std::string kUnavailable = "unavailable here";

bool write_proc_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A small tmpfs of its own on `folder`, in the child's own mount namespace (and
// a user namespace when the child may not mount by itself).
bool mount_small_file_system(const fs::path& folder) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const auto uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_proc_file("/proc/self/setgroups", "deny") || !write_proc_file("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_proc_file("/proc/self/gid_map", "0 " + gid + " 1"))
      return false;
  }
  // Private first, so that the mount never shows outside the child.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("kelmo-test", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
}

// A limit on the size of every file the child writes: a write past it fails.
bool limit_file_size(const fs::path&) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{512 * 1024, 512 * 1024};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace

TEST(WriteFaults, AWriteWithoutRoomAnswersItsErrorAndKeepsTheOldContent) {
  // A real small file system where the system lets a test make one; the size
  // limit stands in for one everywhere.
  const struct {
    const char* way;
    bool (*no_room)(const fs::path&);
    const char* report;
  } cases[] = {
      {"tmpfs", mount_small_file_system, "쓰지 못했습니다: No space left on device\nold content"},
      {"size limit", limit_file_size, "쓰지 못했습니다: File too large\nold content"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path folder = dir.path() / c.way;
    const fs::path target = folder / "note.txt";
    fs::create_directories(folder);
    const std::string report = in_child([&]() -> std::string {
      if (!c.no_room(folder)) return kUnavailable;
      write_bytes(target, kOldText);
      RecordingHandle handle(dir.path() / "data");
      App& app = *handle.app();
      if (!app.broker.grant_add(folder.string(), true, true, false)) return "no grant";
      const auto written = write_text_file(app.broker, target.string(), kNewText);
      std::string out = written ? "written" : written.error();
      out += read_whole_file(target) == kOldText ? "\nold content" : "\nchanged content";
      for (const auto& other : others_in(folder, "note.txt")) out += "\nleft behind: " + other;
      return out;
    });
    if (report == kUnavailable && c.no_room == mount_small_file_system) {
      RecordProperty("small_file_system", kUnavailable);
      continue;
    }
    EXPECT_EQ(report, c.report) << c.way;
  }
}
