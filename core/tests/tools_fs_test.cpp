#include <gtest/gtest.h>

#include "tools/fs/file_tools.hpp"

namespace {

std::vector<std::string> names(const std::vector<ListEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

ListEntry entry(const char* name, bool is_dir = false) { return ListEntry{name, std::string("/d/") + name, is_dir, 0, false}; }

}  // namespace

TEST(ListingOrder, FoldersFirstThenLowerCaseBytesStable) {
  std::vector<ListEntry> entries{entry("b"), entry("A"), entry("한글"), entry("a"), entry("Z", true), entry("_x"), entry("ab"), entry("ΣΑΣ")};
  sort_listing(entries);
  // "_" (0x5F) sorts before "a" (0x61); Korean after all ASCII; a prefix first; equal keys keep their order.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"Z", "_x", "A", "a", "ab", "b", "ΣΑΣ", "한글"}));
  EXPECT_TRUE(ListEntry::order(entry("Z", true), entry("a")));
  EXPECT_FALSE(ListEntry::order(entry("A"), entry("a")));
  EXPECT_FALSE(ListEntry::order(entry("a"), entry("A")));
}

TEST(Utf8Prefix, EndsBeforeTheFirstIncompleteOrInvalidSequence) {
  const struct {
    std::string bytes;
    std::size_t valid;
  } cases[] = {
      {"", 0},
      {"\xEF\xBB\xBFok", 5},        // a byte-order mark stays
      {"가나\xEA\xB0", 6},          // a character cut at the end
      {"ab\xFF" "cd", 2},           // an invalid byte mid-text
      {"a\xC0\xAF", 1},             // overlong form
      {"a\xED\xA0\x80", 1},         // surrogate
      {"a\xF4\x90\x80\x80", 1},     // above U+10FFFF
      {"\xF0\x9F\x98\x80!", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid) << c.bytes;
}
