// A move to a new name never replaces what holds that name, whether the file
// system offers RENAME_NOREPLACE or the move goes by a link.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/posix/rename_no_replace.hpp"
#include "platform/posix/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using platform::NoReplaceMove;

namespace {

// Binary mode and the stream's destructor matter here: the bytes reach the file unchanged and it
// is closed before the caller's next step.
void put(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// What a name holds, as text: its bytes, "link to X", "folder holding N", or "nothing".
std::string held(const fs::path& name) {
  // Links are asked about first because is_directory and exists follow them: a link to "nowhere"
  // would otherwise read as "nothing".
  if (fs::is_symlink(name)) return "link to " + fs::read_symlink(name).string();
  if (fs::is_directory(name)) return "folder holding " + std::to_string(std::distance(fs::directory_iterator(name), {}));
  if (!fs::exists(name)) return "nothing";
  return read_whole_file(name);
}

}  // namespace

TEST(RenameNoReplace, MovesOnlyToAFreeNameAndNeverReplaces) {
  const struct {
    const char* way;
    // Both ways share one signature, so the same cases run through each and must give the same
    // answers, even for a folder, which Linux lets no hard link name.
    NoReplaceMove (*move)(int, const char*, const char*);
  } ways[] = {{"rename", platform::rename_no_replace}, {"link", platform::no_replace_move_by_link}};
  const struct {
    const char* source;
    std::function<void(const fs::path&)> make;
    std::string holds;
  } sources[] = {
      {"a file", [](const fs::path& p) { put(p, "old\nbytes"); }, "old\nbytes"},
      {"a link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, "link to nowhere"},
      {"a folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         put(p / "inside", "x");
       },
       "folder holding 1"},
  };
  // A plain rename() would let a file or a link replace the first and third of these, and a folder
  // replace the second, so together they catch a move that overwrites.
  const struct {
    const char* target;
    std::function<void(const fs::path&)> make;
    std::string holds;
  } taken[] = {
      {"a file", [](const fs::path& p) { put(p, "kept"); }, "kept"},
      {"an empty folder", [](const fs::path& p) { fs::create_directory(p); }, "folder holding 0"},
      {"a broken link", [](const fs::path& p) { fs::create_symlink("gone", p); }, "link to gone"},
  };
  for (const auto& way : ways) {
    for (const auto& source : sources) {
      // A fresh folder for each pair of way and source, so "from", "to" and "to2" start out free.
      TempDir dir;
      const platform::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(folder.valid());
      const fs::path from = dir.path() / "from", to = dir.path() / "to";
      const std::string label = std::string(way.way) + ", " + source.source;

      for (const auto& target : taken) {
        source.make(from);
        target.make(to);
        EXPECT_EQ(way.move(folder.get(), "from", "to"), NoReplaceMove::Taken) << label << " over " << target.target;
        EXPECT_EQ(held(to), target.holds) << label << " over " << target.target;
        EXPECT_EQ(held(from), source.holds) << label << " over " << target.target;
        // Both names must be cleared before the next round, as create_symlink and the other makers
        // expect a free name. remove_all takes away a link itself, not what it points to.
        fs::remove_all(from);
        fs::remove_all(to);
      }

      source.make(from);
      EXPECT_EQ(way.move(folder.get(), "from", "to"), NoReplaceMove::Moved) << label;
      EXPECT_EQ(held(to), source.holds) << label;
      EXPECT_EQ(held(from), "nothing") << label;
      // The first move has used up "from", so a second one has no source. It must say so and leave
      // nothing behind under the new name.
      EXPECT_EQ(way.move(folder.get(), "from", "to2"), NoReplaceMove::NoSource) << label;
      EXPECT_EQ(held(dir.path() / "to2"), "nothing") << label;
    }
  }
}
