// Resolving a folder's entries one by one answers what resolve_path answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "broker/path_rules.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(EntryResolver, AgreesWithResolvePath) {
  TempDir dir;
  const fs::path base = dir.path();
  fs::create_directories(base / "proj" / "sub");
  fs::create_directories(base / "outside");
  std::ofstream(base / "proj" / "a.md") << "x";
  std::ofstream(base / "outside" / "t.md") << "x";
  std::ofstream(base / "proj" / "plain") << "x";
  fs::create_symlink(base / "outside" / "t.md", base / "proj" / "link.md");
  fs::create_symlink(base / "proj" / "a.md", base / "proj" / "inner.md");
  fs::create_symlink(base / "gone.md", base / "proj" / "dangling.md");
  fs::create_symlink("loop.md", base / "proj" / "loop.md");
  fs::create_directory_symlink(base / "outside", base / "proj" / "via");
  fs::create_symlink(base / "proj" / "sub", base / "proj" / "sub-link");

  const std::string proj = dir.str() + "/proj";
  const std::string texts[] = {
      proj + "/a.md",
      proj + "/sub",
      proj + "/link.md",      // a link out of the folder resolves where it leads
      proj + "/inner.md",
      proj + "/dangling.md",  // resolves to its own name in the folder
      proj + "/loop.md",
      proj + "/missing.md",
      proj + "/via/t.md",     // the folder itself is reached through a link
      proj + "/via/none.md",
      proj + "/sub-link",
      proj + "/a.md/x",       // a "folder" that is a file
      proj + "/sub/..",
      proj + "/sub/.",
      proj + "/sub/",
      proj + "//a.md",
      proj + "/./a.md",
      proj + "/sub/../a.md",
      proj + "/a.md ",        // trimmed before resolving
      proj + "/a.md\u3000",
      proj + "/\xFF.md",
      dir.str() + "/missing/a.md",
      "/",
      "relative/a.md",
      "",
  };
  for (const auto& text : texts) {
    EntryResolver entries;
    EXPECT_EQ(entries.resolve(text), resolve_path(text)) << text;
  }
  // One resolver taken through a folder's entries in turn, and on to another folder.
  EntryResolver entries;
  for (const auto& text : texts) EXPECT_EQ(entries.resolve(text), resolve_path(text)) << text;
  for (const auto& text : texts) EXPECT_EQ(entries.resolve(text), resolve_path(text)) << text;
}
