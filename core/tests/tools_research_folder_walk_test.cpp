/*
 * Builds a folder tree on disk and checks that FolderWalk, which lists ahead of its reader, gives
 * the same folders and files in the same order as a plain breadth-first walk on one thread.
 * walked_alone makes the expected list, and seen drains a walk into the same flat form: a folder's
 * path, then its files indented by two spaces. Descriptor counts taken before and after show that
 * walks read to the end or dropped early leave nothing open.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tools/research/folder_walk.hpp"

namespace {

namespace stdfs = std::filesystem;

// More than the 131 files in the tree, so the number wanted holds nothing back.
constexpr std::uint64_t kAll = 1'000'000;

long open_descriptors() {
  // The iterator's own descriptor is counted too; it adds one to both sides of a comparison and
  // cancels out.
  return std::distance(stdfs::directory_iterator("/proc/self/fd"), stdfs::directory_iterator());
}

// Folders three and four levels deep, ten wide, with files of searched and
// other kinds, and one chain of folders deeper than the walk goes.
struct FolderWalkTest : ::testing::Test {
  TempDir dir;
  stdfs::path root = dir.path() / "root";

  void SetUp() override {
    stdfs::path deep = root;
    for (int level = 1; level <= 10; ++level) {
      deep /= fmt::format("deep{}", level);
      stdfs::create_directories(deep);
      std::ofstream(deep / "level.md") << level;
    }
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 4; ++b) {
        const stdfs::path folder = root / fmt::format("a{}", a) / fmt::format("b{}", b);
        stdfs::create_directories(folder / "c" / ".hidden");
        std::ofstream(folder / "note.md") << "x";
        std::ofstream(folder / "c" / "deep.txt") << "x";
        std::ofstream(folder / "image.png") << "x";
      }
    stdfs::create_directories(root / "node_modules");
    std::ofstream(root / "node_modules" / "skipped.md") << "x";
  }

  // Every folder with files and its files, in the order the walk gives them.
  static std::vector<std::string> seen(FolderWalk& walk, std::uint64_t files_wanted = kAll) {
    std::vector<std::string> out;
    while (auto folder = walk.next(files_wanted)) {
      out.push_back(folder->path);
      for (const auto& file : folder->files) out.push_back("  " + file.name);
    }
    return out;
  }

  // The same, walked here on one thread in the system's order, eight levels deep.
  std::vector<std::string> walked_alone() const {
    std::vector<std::string> out;
    std::deque<std::pair<stdfs::path, int>> queue{{root, 0}};
    // Levels never fall along a breadth-first queue, so the first folder at level 9 ends the walk:
    // deep8 is listed, deep9 is queued but not opened.
    for (; !queue.empty() && queue.front().second <= 8; queue.pop_front()) {
      // References into a deque survive emplace_back, so both names stay valid while subfolders
      // are queued; the pop waits for the loop's own step.
      const auto& [folder, level] = queue.front();
      std::vector<std::string> files;
      for (const auto& entry : stdfs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != ".hidden" && name != "node_modules") queue.emplace_back(entry.path(), level + 1);
        if (name.ends_with(".md") || name.ends_with(".txt")) files.push_back("  " + name);
      }
      // A folder without searched files, such as root or a0, is left out, but its subfolders are
      // already queued.
      if (files.empty()) continue;
      out.push_back(folder.string());
      out.insert(out.end(), files.begin(), files.end());
    }
    return out;
  }
};

TEST_F(FolderWalkTest, ListedOnTwoThreadsInTheOrderOfOne) {
  const std::vector<std::string> expected = walked_alone();
  ASSERT_EQ(std::count(expected.begin(), expected.end(), "  deep.txt"), 40);
  // Eight of the ten: deep9 and deep10 lie below the last level walked.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), "  level.md"), 8);

  const long before = open_descriptors();
  for (std::size_t ahead : {1u, 3u, 1024u}) {
    FolderWalk walk({root.string()}, {}, ahead);
    EXPECT_EQ(seen(walk), expected) << ahead << " ahead";
  }
  // Files read ahead land in their own places, and change nothing else.
  const auto name_as_bytes = [](const ListedFolder& folder, std::size_t index, FileReadAhead& into) {
    // Each slot gets its file's own name, so bytes that landed in another slot would not match
    // below.
    const std::string& name = folder.files[index].name;
    into.bytes.reserve(name.size());
    std::copy(name.begin(), name.end(), into.bytes.data());
    into.bytes.set_size(name.size());
    into.outcome = FileReadAhead::Outcome::Read;
    return name.size();
  };
  FolderWalk reading_ahead({root.string()}, name_as_bytes);
  std::vector<std::string> seen_reading_ahead;
  while (auto folder = reading_ahead.next(kAll)) {
    seen_reading_ahead.push_back(folder->path);
    ASSERT_EQ(folder->read_ahead.size(), folder->files.size());
    for (std::size_t i = 0; i < folder->files.size(); ++i) {
      seen_reading_ahead.push_back("  " + folder->files[i].name);
      // A file may arrive with no read tried, so only the others are compared.
      if (folder->read_ahead[i].outcome != FileReadAhead::Outcome::NotTried) {
        EXPECT_EQ(folder->read_ahead[i].bytes.bytes(), folder->files[i].name);
      }
    }
  }
  EXPECT_EQ(seen_reading_ahead, expected);
  // Listed ahead only while fewer files wait than are wanted: the reader lists the rest.
  FolderWalk one_file_wanted({root.string()});
  EXPECT_EQ(seen(one_file_wanted, 1), expected);
  // The last two walks are still alive here: a walk read to its end holds no descriptors even
  // before it is destroyed.
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(FolderWalkTest, StoppedEarlyEndsTheListingAndClosesEverything) {
  const long before = open_descriptors();
  {
    FolderWalk walk({root.string()}, {}, 4);
    // The closing brace destroys the walk with most of the tree unread, before descriptors are
    // counted again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(walk.next(kAll));
  }
  {
    FolderWalk unread({root.string()}, {}, 2);  // never asked for a folder
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
