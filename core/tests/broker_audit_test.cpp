/*
 * Checks the activity log as a file, as the list a Broker keeps in memory, and as single lines of
 * text. Most tests write the log by hand or through Broker::audit, load a Broker on the same
 * folder and compare audit_tail, which gives the newest entry first. Two rules recur in the
 * expected numbers: reading back takes the last 400 lines, and an unreadable line uses up one of
 * those places without giving an entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "broker/audit_log.hpp"
#include "broker/broker.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A valid line without its line feed, so that callers choose the ending. The number in the path
// tells later checks which lines were read.
std::string line_for(int i) {
  return R"({"at":"2025-01-01 00:00:00","tool":"파일 읽기","access":"read","path":"/p/)" + std::to_string(i) +
         R"(","allowed":true,"reason":"r"})";
}

// Refused unless the caller says otherwise; the tests that use it look only at the path or at the
// number of entries.
Decision decision(std::string path, bool allowed = false) {
  return Decision{allowed, std::move(path), Access::Write, "이유", std::nullopt};
}

// Members are initialised in the order they are declared, so dir must stay before data, and data
// before log.
struct AuditTest : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path log = data / "audit.jsonl";
  void SetUp() override { fs::create_directories(data); }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
  // can be read by the next one, and binary mode keeps CR and LF as given.
  void put(std::string_view bytes) { std::ofstream(log, std::ios::binary) << bytes; }
};

}  // namespace

TEST_F(AuditTest, LineFormat) {
  Broker broker = Broker::load(data);
  // The path holds a backslash and quotes, which must be escaped, while the Korean text must stay
  // as it is. The last value, "g1-0", must not appear in the line.
  broker.audit("파일 쓰기", Decision{true, "/a\\b/\"한\"", Access::Exec, "승인된 폴더 안입니다(/a).", "g1-0"});
  const std::string text = read_whole_file(log);
  const std::regex line(
      R"re(\{"at":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d","tool":"파일 쓰기","access":"exec","path":"/a\\\\b/\\"한\\"","allowed":true,"reason":"승인된 폴더 안입니다\(/a\)\."\}\n)re");
  // regex_match has to cover the whole text, so the key order, the absence of spaces and the
  // single closing LF are all fixed.
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  broker.audit("파일 쓰기", decision("/x"));
  const std::string two = read_whole_file(log);
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
}

TEST_F(AuditTest, ReadBackTakesTheLastFourHundredLines) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += line_for(i) + "\n";
  put(text);
  Broker broker = Broker::load(data);
  const auto all = broker.audit_tail(1000);
  ASSERT_EQ(all.size(), 400u);
  EXPECT_EQ(all.front().path, "/p/999");
  EXPECT_EQ(all.back().path, "/p/600");
  const auto tail = broker.audit_tail(std::nullopt);
  ASSERT_EQ(tail.size(), 60u);
  EXPECT_EQ(tail.front().path, "/p/999");
  EXPECT_TRUE(broker.audit_tail(0).empty());
  ASSERT_EQ(broker.audit_tail(1).size(), 1u);
}

TEST_F(AuditTest, EmptyLinesCountAgainstTheWindow) {
  // 1,000 lines, CRLF for the first 800; the last 400 hold 10 empty ones.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += (i >= 700 && i < 710 ? std::string() : line_for(i)) + (i < 800 ? "\r\n" : "\n");
  put(text);
  const auto ring = Broker::load(data).audit_tail(1000);
  ASSERT_EQ(ring.size(), 390u);
  EXPECT_EQ(ring.back().path, "/p/600");
  EXPECT_EQ(ring.front().path, "/p/999");
}

TEST(AuditLines, ReadableForms) {
  const std::string good = line_for(1);
  // A readable line may have space around it, keys in any order and an unknown key, or be an array
  // of exactly six values. A repeated or missing key, a wrong type, an access name in another case
  // or anything after the value makes it unreadable.
  const struct {
    std::string line;
    bool readable;
  } cases[] = {
      {good, true},
      {"  \t" + good + " ", true},
      {R"({"reason":"r","allowed":false,"path":"/p","access":{"exec":null},"tool":"t","at":"a","x":1})", true},
      {R"(["a","t","write","/p",true,"r"])", true},
      {R"(["a","t","write","/p",true])", false},
      {R"(["a","t","write","/p",true,"r",1])", false},
      {R"({"at":"a","at":"b","tool":"t","access":"read","path":"/p","allowed":true,"reason":"r"})", false},
      {R"({"tool":"t","access":"read","path":"/p","allowed":true,"reason":"r"})", false},
      {R"({"at":"a","tool":"t","access":"Read","path":"/p","allowed":true,"reason":"r"})", false},
      {R"({"at":"a","tool":"t","access":{"read":1},"path":"/p","allowed":true,"reason":"r"})", false},
      {R"({"at":"a","tool":"t","access":{"read":null,"write":null},"path":"/p","allowed":true,"reason":"r"})", false},
      {R"({"at":"a","tool":"t","access":"read","path":"/p","allowed":"yes","reason":"r"})", false},
      {good + "x", false},
      {good + good, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_audit_line(c.line).has_value(), c.readable) << c.line;
  // The object form of access, one key with a null value, also works inside the array form.
  EXPECT_EQ(read_audit_line(R"(["a","t",{"write":null},"/p",true,"r"])")->access, Access::Write);
  // Newest first, then back into file order.
  const auto newest_first = parse_audit_lines(line_for(1) + "\n" + line_for(2));
  ASSERT_EQ(newest_first.size(), 2u);
  EXPECT_EQ(newest_first[0].path, "/p/2");
  EXPECT_EQ(reverse_audit_entries(newest_first)[0].path, "/p/1");
}

TEST(AuditLines, NulByteMakesOnlyItsLineUnreadable) {
  using namespace std::string_literals;
  const std::string good = line_for(2);
  // The s suffix keeps the NUL: added as a plain literal, the text would end at it and these lines
  // would partly equal the good one.
  const std::string with_nul[] = {
      good + "\0garbage"s,
      good + "\0"s,
      "\0"s + good,
      good.substr(0, 20) + "\0"s + good.substr(20),  // inside a string
      good.substr(0, 1) + "\0"s + good.substr(1),    // between tokens
  };
  for (const auto& line : with_nul) {
    EXPECT_FALSE(read_audit_line(line)) << ::testing::PrintToString(line);
    // Readable lines on both sides show that a NUL neither ends the text early nor spoils its
    // neighbours.
    const auto entries = parse_audit_lines(line_for(1) + "\n" + line + "\n" + line_for(3) + "\n");
    ASSERT_EQ(entries.size(), 2u) << ::testing::PrintToString(line);
    EXPECT_EQ(entries[0].path, "/p/3");
    EXPECT_EQ(entries[1].path, "/p/1");
  }
}

TEST_F(AuditTest, EscapedNulInARefusedPathReadsBack) {
  // A request may name a path with a NUL; its refusal is logged as "\u0000" and kept.
  const std::string path("/a\0b", 4);
  // The file must hold the escape, since a raw NUL would make the line unreadable. Loading turns
  // it back into one byte, so the path has its four bytes again.
  Broker::load(data).audit("파일 읽기", decision(path));
  EXPECT_NE(read_whole_file(log).find(R"("/a\u0000b")"), std::string::npos);
  const auto tail = Broker::load(data).audit_tail(std::nullopt);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].path, path);
}

TEST_F(AuditTest, AppendStartsOnItsOwnLine) {
  const std::string entry = line_for(9) + "\n";
  const std::string whole = line_for(1) + "\n";
  const std::string torn = whole + line_for(2).substr(0, 30);
  // An LF is added first only when the file has content that does not end in one. A torn line thus
  // stays behind as one unreadable line, a line that only lacked its LF becomes readable, and a
  // final CR is completed to CR LF.
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::string after;
    std::vector<std::string> paths;  // newest first
  } cases[] = {
      {"missing file", std::nullopt, entry, {"/p/9"}},
      {"empty file", "", entry, {"/p/9"}},
      {"ends in LF", whole, whole + entry, {"/p/9", "/p/1"}},
      {"ends in CRLF", line_for(1) + "\r\n", line_for(1) + "\r\n" + entry, {"/p/9", "/p/1"}},
      {"torn last line", torn, torn + "\n" + entry, {"/p/9", "/p/1"}},
      {"entry lacks its LF", line_for(1), line_for(1) + "\n" + entry, {"/p/9", "/p/1"}},
      {"torn between CR and LF", line_for(1) + "\r", line_for(1) + "\r\n" + entry, {"/p/9", "/p/1"}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, which the case with no file depends on.
    fs::remove(log);
    if (c.before) put(*c.before);
    append_audit_line(log, entry);
    const std::string after = read_whole_file(log);
    EXPECT_EQ(after, c.after) << c.name;
    std::vector<std::string> paths;
    for (const auto& e : parse_audit_lines(after)) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

TEST_F(AuditTest, EntryAfterATornLineSurvivesARestart) {
  // The first 30 characters are no complete object. Were the new entry written straight after
  // them, both would form one unreadable line and the entry would be lost on the next load.
  put(line_for(1) + "\n" + line_for(2).substr(0, 30));
  Broker::load(data).audit("파일 읽기", decision("/x"));
  const auto tail = Broker::load(data).audit_tail(std::nullopt);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].path, "/x");
  EXPECT_EQ(tail[1].path, "/p/1");
}

TEST_F(AuditTest, InvalidUtf8LineIsOneUnreadableLine) {
  // The byte FF cannot occur in UTF-8, yet only its own line is lost.
  put(line_for(1) + "\n\xFF\n" + line_for(2) + "\n");
  Broker broker = Broker::load(data);
  const auto ring = broker.audit_tail(std::nullopt);
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0].path, "/p/2");
  broker.audit("파일 읽기", decision("/x"));
  // Appending leaves the unreadable line in the file byte for byte and starts the new object right
  // after the last LF.
  EXPECT_TRUE(read_whole_file(log).starts_with(line_for(1) + "\n\xFF\n" + line_for(2) + "\n{"));

  // It counts against the window like any other line.
  std::string text;
  for (int i = 0; i <= 400; ++i) text += (i == 200 ? std::string("\xC3(") : line_for(i)) + "\n";
  put(text);
  const auto window = Broker::load(data).audit_tail(1000);
  ASSERT_EQ(window.size(), 399u);
  EXPECT_EQ(window.back().path, "/p/1");
}

// The bound of 4,096 bytes includes the three of "…", which leaves 4,093 for text. In the reason,
// "ab" and 1,363 characters of three bytes make 4,091; one more would need 4,094, so the result is
// 4,094 bytes long with the mark.
TEST_F(AuditTest, TextFieldsAreCutToFourKilobytesInTheFileAndTheRing) {
  const auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string label = "켈모 도구 · ";  // 17 bytes, then the model's tool name
  const struct {
    std::string tool, path, reason;
  } given{label + std::string(5000, 't'), "/" + std::string(1 << 20, 'a'), "ab" + repeat("한", 2000)},
      kept{label + std::string(4093 - label.size(), 't') + "…", "/" + std::string(4092, 'a') + "…",
           "ab" + repeat("한", 1363) + "…"};  // 한 straddles byte 4093: it goes whole
  Broker broker = Broker::load(data);
  broker.audit(given.tool, Decision{false, given.path, Access::Read, given.reason, std::nullopt});
  const std::string exact = "/" + std::string(4095, 'b');  // 4,096 bytes: nothing is cut
  broker.audit("파일 읽기", Decision{false, exact, Access::Read, "r", std::nullopt});

  const std::string text = read_whole_file(log);
  // Three fields of at most 4,096 bytes, none with a byte that needs escaping, and 100 bytes for
  // the keys, the time and the punctuation.
  EXPECT_LT(text.find('\n'), 3 * 4096 + 100);
  const Json first = Json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(first["tool"], kept.tool);
  EXPECT_EQ(first["path"], kept.path);
  EXPECT_EQ(first["reason"], kept.reason);
  // The first list comes from the running Broker's memory and the second from the file, and both
  // must show the same cuts. Index 1 is the older entry, the one with long fields.
  for (const auto& ring : {broker.audit_tail(2), Broker::load(data).audit_tail(2)}) {
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[1].tool, kept.tool);
    EXPECT_EQ(ring[1].path, kept.path);
    EXPECT_EQ(ring[1].reason, kept.reason);
    EXPECT_EQ(ring[0].path, exact);
  }
}

TEST_F(AuditTest, LongFieldsOfEarlierLinesAreCutWhenReadBack) {
  // The bound also applies on reading: a 60,000-byte path still gives an entry, cut to 4,093 bytes
  // and the mark.
  put(R"({"at":"a","tool":"t","access":"read","path":")" + std::string(60'000, 'p') +
      R"(","allowed":false,"reason":"r"})" + "\n");
  const auto ring = Broker::load(data).audit_tail(std::nullopt);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].path, std::string(4093, 'p') + "…");
}

TEST_F(AuditTest, ReadBackTakesTheEndOfABigFile) {
  // A line of an entry whose path is 4 MiB long, as a refused request once made.
  const auto put_long_entry = [](std::ofstream& out) {
    out << R"({"at":"a","tool":"t","access":"read","path":")";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 4; ++i) out << chunk;
    out << R"(","allowed":false,"reason":"r"})" << "\n";
  };
  const auto lines = [](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += line_for(i) + "\n";
    return text;
  };
  {
    // Before the last 400 lines: a byte that is not UTF-8 and the long line.
    std::ofstream out(log, std::ios::binary);
    out << "\xFF\n";
    put_long_entry(out);
    out << lines(0, 1000);
  }
  // The bad byte and the long line both lie before the window, so they must neither fail the load
  // nor take a place from the 400 entries.
  auto ring = Broker::load(data).audit_tail(1000);
  ASSERT_EQ(ring.size(), 400u);
  EXPECT_EQ(ring.front().path, "/p/999");
  EXPECT_EQ(ring.back().path, "/p/600");
  {
    // Among them, the long line counts as one unreadable line.
    std::ofstream out(log, std::ios::binary);
    out << lines(0, 10);
    put_long_entry(out);
    out << lines(10, 20);
  }
  ring = Broker::load(data).audit_tail(1000);
  ASSERT_EQ(ring.size(), 20u);
  EXPECT_EQ(ring.back().path, "/p/0");
  // A line longer than the walk looks back (60 MiB without a line feed) is the
  // last one taken: the lines before it are not reached.
  put(lines(0, 10));
  // Growing a file this way fills it with zero bytes, so the added part holds no line feed.
  fs::resize_file(log, fs::file_size(log) + (60u << 20));
  // Append mode is needed here, as opening the stream without it would empty the file.
  std::ofstream(log, std::ios::binary | std::ios::app) << "\n" << lines(10, 20);
  ring = Broker::load(data).audit_tail(1000);
  ASSERT_EQ(ring.size(), 10u);
  EXPECT_EQ(ring.back().path, "/p/10");
}

TEST_F(AuditTest, RingKeepsFourHundredWhileTheFileKeepsAll) {
  Broker broker = Broker::load(data);
  // One entry more than the list in memory holds, so "/p/0" drops out of it while the file keeps
  // all 401 lines.
  for (int i = 0; i < 401; ++i) broker.audit("파일 읽기", decision("/p/" + std::to_string(i)));
  const auto ring = broker.audit_tail(5000);
  ASSERT_EQ(ring.size(), 400u);
  EXPECT_EQ(ring.back().path, "/p/1");
  const std::string text = read_whole_file(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 401);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Eight threads with 50 entries each make exactly 400 lines, the size of the window, so a single
// line mixed with another would lower the count.
TEST_F(AuditTest, ConcurrentAppendsStayWholeLines) {
  Broker broker = Broker::load(data);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&broker, t] {
      for (int i = 0; i < 50; ++i) broker.audit("자료 조사", decision(std::string(2000, static_cast<char>('a' + t))));
    });
  // The threads use broker by reference, so they must end before it is read back or destroyed.
  for (auto& t : threads) t.join();
  // A new Broker is loaded so that the count comes from the file and not from memory.
  EXPECT_EQ(Broker::load(data).audit_tail(1000).size(), 400u);
}

// The folder goes away after loading, so the write has nowhere to go. The entry must still be
// listed, and audit must not create the folder again.
TEST_F(AuditTest, MissingDataFolderKeepsEntriesInMemoryOnly) {
  Broker broker = Broker::load(data);
  fs::remove_all(data);
  broker.audit("파일 읽기", decision("/x"));
  EXPECT_EQ(broker.audit_tail(std::nullopt).size(), 1u);
  EXPECT_FALSE(fs::exists(data));
}
