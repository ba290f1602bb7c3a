// The activity log's read-back from the end of the file: how long a line may be,
// where the walk stops, and that the size of the blocks changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/audit_log.hpp"

namespace {

std::string line_for(int i) {
  return R"({"at":"2025-01-01 00:00:00","tool":"t","access":"read","path":"/p/)" + std::to_string(i) +
         R"(","allowed":true,"reason":"r"})";
}

std::vector<std::string> paths_of(const std::vector<AuditEntry>& newest_first) {
  std::vector<std::string> paths;
  for (const auto& entry : newest_first) paths.push_back(entry.path);
  return paths;
}

}  // namespace

TEST(AuditTail, LinesUpToTheLengthBoundAreRead) {
  const std::string longest = line_for(2) + std::string(AUDIT_LINE_MAX - line_for(2).size(), ' ');
  const struct {
    std::string line;
    bool readable;
  } cases[] = {
      {longest, true},
      {longest + "\r", true},  // the CR is no part of the line
      {longest + " ", false},
      {longest + " \r", false},
  };
  for (const auto& c : cases) {
    const auto read = paths_of(parse_audit_lines(line_for(1) + "\n" + c.line + "\n" + line_for(3) + "\n"));
    const std::vector<std::string> expected =
        c.readable ? std::vector<std::string>{"/p/3", "/p/2", "/p/1"} : std::vector<std::string>{"/p/3", "/p/1"};
    EXPECT_EQ(read, expected) << c.line.size();
  }
}

TEST(AuditTail, BlockSizeChangesNothing) {
  const std::string text = line_for(1) + "\r\n\n" + std::string(300, '{') + "\n" + line_for(2) + "\r\n\xFF\n\r\n" +
                           line_for(3) + "\r" + "\n" + line_for(4);
  const AuditTailLimits whole{.block = 1 << 16, .line_max = 200};
  const auto expected = paths_of(parse_audit_lines(text, whole));
  EXPECT_EQ(expected, (std::vector<std::string>{"/p/4", "/p/3", "/p/2", "/p/1"}));
  for (const std::size_t block : {1, 2, 3, 7, 64, 199, 200, 201})
    EXPECT_EQ(paths_of(parse_audit_lines(text, {.block = block, .line_max = 200})), expected) << block;
}

TEST(AuditTail, TheLineWhereTheScanEndsIsTheLastTaken) {
  // "/p/1", 300 bytes without a line feed, "/p/2", "/p/3": the scan of the last
  // 250 bytes ends inside the long line.
  const std::string text =
      line_for(1) + "\n" + std::string(300, 'x') + "\n" + line_for(2) + "\n" + line_for(3) + "\n";
  EXPECT_EQ(paths_of(parse_audit_lines(text, {.block = 16, .line_max = 150, .scan_max = 250})),
            (std::vector<std::string>{"/p/3", "/p/2"}));
  EXPECT_EQ(paths_of(parse_audit_lines(text, {.block = 16, .line_max = 150, .scan_max = text.size()})),
            (std::vector<std::string>{"/p/3", "/p/2", "/p/1"}));
}

TEST(AuditTail, AFailedReadGivesNone) {
  const auto failing = [](std::uint64_t, std::span<char>) { return false; };
  EXPECT_FALSE(read_audit_tail(10, failing));
  EXPECT_TRUE(read_audit_tail(0, failing).value().empty());
}

TEST(AuditTail, TheLongestLineTheLogWritesIsRead) {
  const std::string control(5000, '\x01');  // each written as \u0001, six bytes
  const AuditEntry entry = bounded_audit_entry("2025-01-01 00:00:00", control, Access::Write, control, false, control);
  const std::string line = audit_line_text(entry);
  EXPECT_LE(line.size() - 1, AUDIT_LINE_MAX);
  const auto read = parse_audit_lines(line);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].tool, entry.tool);
  EXPECT_EQ(read[0].path, entry.path);
  EXPECT_EQ(read[0].reason, entry.reason);
}
