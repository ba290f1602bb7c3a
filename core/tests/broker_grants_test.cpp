/*
 * Checks how the list of approved folders is turned into text, read back, and kept in grants.json
 * by Broker. The GrantsFile tests work on text alone; the GrantsTest ones load a Broker on a
 * temporary data folder, change it, and then compare the file's bytes or load a second Broker to
 * see what reached the disk. A list is accepted whole or not at all, so one bad entry leaves no
 * grants. The fixture creates the folders but no grants.json, so a test that needs an earlier list
 * has to write it before Broker::load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "broker/broker.hpp"
#include "broker/grants_file.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and a Broker
// loaded on the next line sees every byte. Binary mode and the length carried by the view let NUL
// bytes through unchanged.
void put(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Members are initialised in declaration order: dir has to stay first, and data before
// grants_file, because the later paths are built from them. The folders "data" and "work" lie side
// by side, so approving work never meets the rule that guards the data folder.
struct GrantsTest : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path grants_file = data / "grants.json";
  std::string work = (dir.path() / "work").string();
  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(dir.path() / "work" / "inner");
  }
};

}  // namespace

TEST(GrantsFile, PrettyFormat) {
  EXPECT_EQ(grants_file_text({}), "[]");
  // This literal holds one backslash after the Korean name; the raw string below shows two because
  // JSON escapes it. Korean text itself is written unescaped.
  const std::vector<Grant> grants{{"g1-0", "/home/me/프로젝트\\x", true, false, true, "2025-03-01 14:05:09"},
                                  {"g2-1", "/w", false, true, false, "2025-03-01 14:05:10"}};
  EXPECT_EQ(grants_file_text(grants), R"([
  {
    "id": "g1-0",
    "root": "/home/me/프로젝트\\x",
    "read": true,
    "write": false,
    "exec": true,
    "created_at": "2025-03-01 14:05:09"
  },
  {
    "id": "g2-1",
    "root": "/w",
    "read": false,
    "write": true,
    "exec": false,
    "created_at": "2025-03-01 14:05:10"
  }
])");
  // A refused text becomes an empty list here, so a failed round trip shows as 0 against 2 instead
  // of reading a missing value.
  EXPECT_EQ(read_grants_file_text(grants_file_text(grants)).value_or(std::vector<Grant>{}).size(), 2u);
}

// Objects may have their keys in any order and unknown keys are skipped, but a missing, repeated
// or wrongly typed field refuses the whole list. The positional form needs exactly six values:
// five and seven both fail. A byte order mark or a form feed before the list is not JSON white
// space and is refused too.
TEST(GrantsFile, ReaderForms) {
  const std::string one = R"({"id":"a","root":"/r","read":true,"write":false,"exec":false,"created_at":"t"})";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"[]", true},
      {" \t\r\n[" + one + "]\n ", true},
      {R"([{"created_at":"t","exec":false,"write":false,"read":true,"root":"/r","id":"a","extra":[1,{"k":2}]}])", true},
      {R"([["a","/r",true,false,false,"t"]])", true},
      {"[" + one + "," + one + "]", true},
      {R"([{"id":"a","root":"/r","read":true,"write":false,"exec":false}])", false},
      {"[" + one + "] x", false},
      {"[" + one + "]]", false},
      {"\xEF\xBB\xBF[" + one + "]", false},
      {R"([{"id":"a","id":"b","root":"/r","read":true,"write":false,"exec":false,"created_at":"t"}])", false},
      {R"([{"id":"a","root":"/r","read":1,"write":false,"exec":false,"created_at":"t"}])", false},
      {R"([{"id":"a","root":null,"read":true,"write":false,"exec":false,"created_at":"t"}])", false},
      {R"([["a","/r",true,false,false]])", false},
      {R"([["a","/r",true,false,false,"t","u"]])", false},
      {"[" + one + ", 3]", false},
      {one, false},
      {"[\"\xFF\"]", false},
      {"", false},
      {"\f[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_grants_file_text(c.text).has_value(), c.accepted) << c.text;
  // Position alone names the field in this form. The write flag differs from the flags on both
  // sides of it, so an order mix-up with a neighbour would show in the dump.
  const auto from_array = read_grants_file_text(R"([["a","/r",true,false,true,"t"]])");
  ASSERT_TRUE(from_array);
  EXPECT_EQ(to_json(from_array->at(0)).dump(),
            R"({"id":"a","root":"/r","read":true,"write":false,"exec":true,"created_at":"t"})");
}

// The s suffix keeps the bytes after a NUL. Without it, "]\0 trailing text" would shrink to "]",
// the text would be a valid list, and the row would no longer test anything. Only root refuses the
// escaped character; id and created_at may hold it.
TEST(GrantsFile, NulMakesTheListUnreadable) {
  using namespace std::string_literals;
  const std::string one = R"({"id":"a","root":"/r","read":true,"write":false,"exec":false,"created_at":"t"})";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      // A raw NUL byte anywhere, even after a complete list.
      {"[" + one + "]\0 trailing text"s, false},
      {"[" + one + "]\0"s, false},
      {"[" + one + "]\n\0"s, false},
      {"\0[" + one + "]"s, false},
      {"[" + one + ",\0"s + one + "]", false},
      {R"([["a","/r)" + "\0"s + R"(x",true,false,false,"t"]])", false},
      // The escape is valid JSON, but a root holding the character names no folder.
      {R"([{"id":"a","root":"/r\u0000x","read":true,"write":false,"exec":false,"created_at":"t"}])", false},
      {R"([["a","/r\u0000",true,false,false,"t"]])", false},
      {R"([{"id":"a\u0000","root":"/r","read":true,"write":false,"exec":false,"created_at":"t\u0000"}])", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_grants_file_text(c.text).has_value(), c.accepted) << ::testing::PrintToString(c.text);
}

// The entry has no created_at, so the list is unreadable. Loading must leave those bytes alone,
// and they are lost only when the first approval saves the new list over them.
TEST_F(GrantsTest, MalformedFileStartsEmptyAndIsReplacedAtTheFirstChange) {
  put(grants_file, R"([{"id":"old","root":"/r","read":true,"write":false,"exec":false}])");
  Broker broker = Broker::load(data);
  EXPECT_TRUE(broker.grants().empty());
  EXPECT_EQ(read_whole_file(grants_file), R"([{"id":"old","root":"/r","read":true,"write":false,"exec":false}])");
  ASSERT_TRUE(broker.grant_add(work, true, false, false));
  const auto reloaded = Broker::load(data).grants();
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(reloaded[0].root, work);
}

// The part before the NUL is a valid list. Getting no grants proves that the load hands over the
// full length of the file and does not stop at the NUL.
TEST_F(GrantsTest, ListFollowedByNulStartsEmpty) {
  using namespace std::string_literals;
  put(grants_file, grants_file_text({{"g1-0", work, true, false, false, "t"}}) + "\0 trailing text"s);
  EXPECT_TRUE(Broker::load(data).grants().empty());
}

TEST_F(GrantsTest, ArrayFormAndExtraKeysAreSavedBackAsPlainObjects) {
  put(grants_file, R"([["g1-0","/r",true,false,false,"t"],
    {"id":"g2-0","root":"/s","read":false,"write":true,"exec":false,"created_at":"u","note":"x"}])");
  Broker broker = Broker::load(data);
  ASSERT_EQ(broker.grants().size(), 2u);
  // Loading alone writes nothing, so the save is called directly. Both entries come out in the
  // same object form, in their old order, and the extra "note" is gone.
  broker.save_grants();
  EXPECT_EQ(read_whole_file(grants_file), grants_file_text({{"g1-0", "/r", true, false, false, "t"},
                                                  {"g2-0", "/s", false, true, false, "u"}}));
  // Only the file remains in the folder: the save leaves no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(GrantsTest, FirstApprovalCreatesTheFile) {
  Broker broker = Broker::load(data);
  ASSERT_FALSE(fs::exists(grants_file));
  // Spaces and the final slash are taken off before the folder is stored, so the saved root equals
  // work and later approvals of the same folder can match it.
  const auto grant = broker.grant_add("  " + work + "/ ", true, false, false);
  ASSERT_TRUE(grant) << grant.error();
  EXPECT_EQ(grant->root, work);
  EXPECT_TRUE(std::regex_match(grant->id, std::regex("g[1-9][0-9]*-0")));
  EXPECT_TRUE(std::regex_match(grant->created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(read_whole_file(grants_file), grants_file_text({*grant}));
}

// A grant is matched by its resolved root: "/./" after work is the same folder, so its flags are
// merged into the first grant, giving read plus write. The inner folder keeps a grant of its own
// although work contains it, which is why its exec flag does not appear on work and the reloaded
// list has two entries.
TEST_F(GrantsTest, ReapprovalWidensFlagsInPlace) {
  Broker broker = Broker::load(data);
  const auto first = broker.grant_add(work, true, false, false);
  ASSERT_TRUE(broker.grant_add(work + "/inner", false, false, true));
  const auto second = broker.grant_add(work + "/./", false, true, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_TRUE(second->read && second->write && !second->exec);
  const auto third = broker.grant_add(work, true, false, false);  // flags are never taken away here
  EXPECT_TRUE(third->write);
  const auto grants = Broker::load(data).grants();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].id, first->id);
  EXPECT_TRUE(grants[0].write);
}

// The path is judged before the flags: "work" and the blank path ask for no permission at all, yet
// are refused for the path. Only the last row gets as far as the missing permission. A missing
// folder still resolves and fails as not a folder, while "/nope/.." cannot be resolved.
TEST_F(GrantsTest, Refusals) {
  Broker broker = Broker::load(data);
  fs::create_directories(dir.path() / "work" / ".ssh");
  fs::create_directories(dir.path() / "work" / ".config" / "chromium");
  std::ofstream(dir.path() / "work" / "file.txt") << "x";
  const struct {
    std::string path;
    bool read;
    const char* refusal;
  } cases[] = {
      {"/", true, "드라이브 전체는 승인할 수 없습니다. 작업할 폴더를 골라 주세요."},
      {"/etc", true, "시스템 폴더(etc)는 승인할 수 없습니다."},
      {"/usr/", true, "시스템 폴더(usr)는 승인할 수 없습니다."},
      {work + "/file.txt", true, "폴더만 승인할 수 있습니다."},
      {work + "/missing", true, "폴더만 승인할 수 있습니다."},
      {work + "/nope/..", true, "존재하지 않는 경로입니다."},
      {"work", false, "전체 경로(예: C:\\Users\\...)만 받습니다."},
      {"  ", false, "경로가 비어 있습니다."},
      {work + "/.ssh", true, "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {work + "/.config/chromium", true,
       "브라우저 프로필 폴더입니다(chromium). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {data.string(), true, "바노 켈모 자신의 설정 폴더는 승인할 수 없습니다."},
      {work, false, "권한을 하나 이상 골라 주세요."},
  };
  // The subfolder has to exist, so that its refusal below comes from lying inside the data folder
  // and not from being missing.
  fs::create_directories(data / "sub");
  for (const auto& c : cases) {
    const auto r = broker.grant_add(c.path, c.read, false, false);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.refusal) << c.path;
  }
  EXPECT_EQ(broker.grant_add((data / "sub").string(), true, true, true).error(),
            "바노 켈모 자신의 설정 폴더는 승인할 수 없습니다.");
  EXPECT_TRUE(broker.grants().empty());
  // Refused requests must not even create the file.
  EXPECT_FALSE(fs::exists(grants_file));
  // A folder that holds the data folder may be approved.
  EXPECT_TRUE(broker.grant_add(dir.str(), true, false, false));
}

TEST_F(GrantsTest, IdsCountUpAndNeverRepeat) {
  Broker broker = Broker::load(data);
  EXPECT_TRUE(broker.next_grant_id().ends_with("-0"));
  EXPECT_TRUE(broker.next_grant_id().ends_with("-1"));
  // All four vectors exist before a thread starts, so the captured references stay valid, and each
  // thread fills only its own. The broker's counter is the one thing they share: 4 times 200 ids
  // must leave 800 in the set, where a repeat would vanish.
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& ids : made)
    threads.emplace_back([&broker, &ids] {
      for (int i = 0; i < 200; ++i) ids.push_back(broker.next_grant_id());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (const auto& ids : made) unique.insert(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), 800u);
}

TEST_F(GrantsTest, UnwritableDataFolderKeepsTheListInMemory) {
  Broker broker = Broker::load(data);
  // The folder goes away after the load, so the save inside grant_add has nowhere to write. The
  // approval still succeeds and holds for this Broker, but leaves nothing for a later load.
  fs::remove_all(data);
  ASSERT_TRUE(broker.grant_add(work, true, false, false));
  EXPECT_EQ(broker.grants().size(), 1u);
  EXPECT_FALSE(fs::exists(grants_file));
}
