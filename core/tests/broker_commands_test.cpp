#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "commands/broker_commands.hpp"
#include "broker/selftest.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using Kind = FolderPickAnswer::Kind;

struct BrokerCommands : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path() / "data";
  RecordingHandle handle{data};
  std::string work = (dir.path() / "work").string();
  Broker& broker() { return handle.app()->broker; }
  void SetUp() override { fs::create_directories(dir.path() / "work" / ".ssh"); }
  std::vector<AuditEntry> log() { return broker().audit_tail(std::nullopt); }
  Json flags(bool r, bool w, bool x) { return {{"read", r}, {"write", w}, {"exec", x}}; }
  Json with_id(std::string id, Json args) {
    args["id"] = std::move(id);
    return args;
  }
};

}  // namespace

TEST_F(BrokerCommands, GateRefusesPickAndSetWithItsOwnEntry) {
  const auto grant = broker().grant_add(work, true, false, false);
  handle.picker_answers.push_back({Kind::Chosen, work});
  const auto pick = handle.invoke("grant_pick", flags(true, true, true));
  ASSERT_FALSE(pick);
  EXPECT_EQ(pick.error(), "잠겨 있습니다. 로그인이 필요합니다.");
  EXPECT_EQ(handle.picker_opened, 0);
  const auto set = handle.invoke("grant_set", with_id(grant->id, flags(true, true, true)));
  EXPECT_EQ(set.error(), "잠겨 있습니다. 로그인이 필요합니다.");
  EXPECT_FALSE(broker().grants()[0].write);
  const auto entries = log();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].tool, "폴더 승인");
  EXPECT_EQ(entries[0].tool, "권한 변경");
  for (const auto& e : entries) {
    EXPECT_EQ(e.path, "(연결 없음)");
    EXPECT_FALSE(e.allowed);
  }
}

TEST_F(BrokerCommands, PickRecordsTheMergedFlags) {
  handle.sign_in_session();
  const auto earlier = broker().grant_add(work, true, true, false);
  handle.picker_answers.push_back({Kind::Chosen, work + "/"});
  const auto pick = handle.invoke("grant_pick", flags(true, false, false));
  ASSERT_TRUE(pick) << pick.error();
  EXPECT_EQ(pick->dump(), to_json(*earlier).dump());
  const auto entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(text::dump_compact(to_json(entries[0])).substr(28),
            R"("tool":"폴더 승인","access":"read","path":")" + work +
                R"(","allowed":true,"reason":"사용자가 승인했습니다(읽기 허용 · 쓰기 허용 · 실행 없음)."})");
  EXPECT_EQ(handle.invoke("grants_list")->dump(), "[" + to_json(*earlier).dump() + "]");
}

TEST_F(BrokerCommands, PickAnswersWithoutAGrant) {
  handle.sign_in_session();
  const struct {
    FolderPickAnswer answer;
    const char* error;  // nullptr: answers null
  } cases[] = {
      {{Kind::Cancelled, ""}, nullptr},
      {{Kind::Lost, ""}, "폴더 선택이 끊겼습니다."},
      {{Kind::NotLocal, "file URI가 아닙니다"}, "경로를 읽지 못했습니다: file URI가 아닙니다"},
      {{Kind::Chosen, work + "/.ssh"}, "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {{Kind::Chosen, "/"}, "드라이브 전체는 승인할 수 없습니다. 작업할 폴더를 골라 주세요."},
      {{Kind::Chosen, data.string()}, "바노 켈모 자신의 설정 폴더는 승인할 수 없습니다."},
  };
  for (const auto& c : cases) {
    handle.picker_answers.push_back(c.answer);
    const auto r = handle.invoke("grant_pick", flags(true, false, false));
    if (c.error) {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->is_null());
    }
  }
  EXPECT_EQ(handle.picker_opened, 6);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(broker().grants().empty());
  EXPECT_FALSE(fs::exists(data / "grants.json"));
}

TEST_F(BrokerCommands, SetReplacesFlagsAndAllOffRefusesReads) {
  handle.sign_in_session();
  const auto grant = broker().grant_add(work, true, true, true);
  const auto set = handle.invoke("grant_set", with_id(grant->id, flags(false, false, false)));
  ASSERT_TRUE(set) << set.error();
  EXPECT_FALSE((*set)["read"].get<bool>());
  EXPECT_EQ(log()[0].tool, "권한 변경");
  EXPECT_EQ(log()[0].path, work);
  EXPECT_EQ(log()[0].reason, "사용자가 권한을 바꿨습니다(읽기 없음 · 쓰기 없음 · 실행 없음).");
  EXPECT_NE(read_whole_file(data / "grants.json").find(R"("read": false)"), std::string::npos);
  const auto probe = handle.invoke("path_probe", {{"path", work + "/a.txt"}, {"access", "read"}});
  EXPECT_EQ((*probe)["reason"], "이 폴더는 승인돼 있지만 '읽기' 권한은 없습니다.");
  EXPECT_EQ((*probe)["grant_id"], grant->id);
}

TEST_F(BrokerCommands, UnknownIdsChangeNothing) {
  handle.sign_in_session();
  const auto grant = broker().grant_add(work, true, false, false);
  const std::string before = read_whole_file(data / "grants.json");
  const auto set = handle.invoke("grant_set", with_id(grant->id + "x", flags(true, true, true)));
  EXPECT_EQ(set.error(), "승인을 찾지 못했습니다.");
  EXPECT_EQ(handle.invoke("grant_revoke", {{"id", grant->id.substr(1)}})->dump(), "false");
  EXPECT_EQ(read_whole_file(data / "grants.json"), before);
  EXPECT_TRUE(log().empty());
}

TEST_F(BrokerCommands, RevokeWorksWhileTheSessionIsOff) {
  const auto grant = broker().grant_add(work, true, false, false);
  fs::create_directories(dir.path() / "other");
  ASSERT_TRUE(broker().grant_add((dir.path() / "other").string(), true, false, false));
  EXPECT_EQ(handle.invoke("grant_revoke", {{"id", grant->id}})->dump(), "true");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].tool, "폴더 승인 해제");
  EXPECT_EQ(log()[0].path, grant->id);
  EXPECT_EQ(log()[0].reason, "사용자가 승인을 거뒀습니다.");
  EXPECT_TRUE(log()[0].allowed);
  EXPECT_EQ(handle.invoke("grant_revoke", {{"id", grant->id}})->dump(), "false");
  EXPECT_EQ(log().size(), 1u);
  EXPECT_EQ(broker().grants().size(), 1u);
  EXPECT_EQ(read_whole_file(data / "grants.json").find(grant->id), std::string::npos);
}

TEST(RemoveGrantById, RemovesEveryCopyAndKeepsOrder) {
  std::vector<Grant> grants{{"a", "/1"}, {"b", "/2"}, {"a", "/3"}, {"c", "/4"}};
  EXPECT_EQ(remove_grant_by_id(grants, "a"), 2u);
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].id + grants[1].id, "bc");
}

TEST_F(BrokerCommands, ProbeMapsAccessWordsExactly) {
  ASSERT_TRUE(broker().grant_add(work, true, false, false));
  const struct {
    const char* word;
    const char* access;
  } cases[] = {{"exec", "exec"},  {"실행", "exec"},  {"write", "write"}, {"쓰기", "write"}, {"read", "read"},
               {"읽기", "read"},  {"Write", "read"}, {"EXEC", "read"},   {" exec", "read"}, {"", "read"}};
  for (const auto& c : cases) {
    const auto r = handle.invoke("path_probe", {{"path", work}, {"access", c.word}});
    ASSERT_TRUE(r) << c.word;
    EXPECT_EQ((*r)["access"], c.access) << c.word;
  }
  const auto relative = handle.invoke("path_probe", {{"path", "work/a"}, {"access", "read"}});
  EXPECT_EQ(relative->dump(),
            R"({"allowed":false,"path":"work/a","access":"read","reason":"전체 경로(예: C:\\Users\\...)만 받습니다.","grant_id":null})");
  EXPECT_TRUE(log().empty());
}

TEST_F(BrokerCommands, AuditTailCommand) {
  for (int i = 0; i < 70; ++i) (void)handle.app()->session_gate("파일 목록");
  EXPECT_EQ(handle.invoke("audit_tail")->size(), 60u);
  EXPECT_EQ(handle.invoke("audit_tail", {{"n", nullptr}})->size(), 60u);
  EXPECT_EQ(handle.invoke("audit_tail", {{"n", 0}})->size(), 0u);
  EXPECT_EQ(handle.invoke("audit_tail", {{"n", 1000}})->size(), 70u);
  const auto one = handle.invoke("audit_tail", {{"n", 1}});
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].begin().key(), "at");
  EXPECT_FALSE(handle.invoke("audit_tail", {{"n", -1}}));
  EXPECT_FALSE(handle.invoke("audit_tail", {{"n", 2.5}}));
  EXPECT_EQ(log().size(), 60u);  // reading the tail records nothing
}

// ---- security self-test ----

namespace {

struct SelfTest : BrokerCommands {
  fs::path home = dir.path() / "home";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  void SetUp() override {
    fs::create_directories(home / "project");
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", saved_home.c_str(), 1); }
  OrderedJson run() {
    auto r = handle.invoke("security_selftest");
    EXPECT_TRUE(r);
    return r ? *r : OrderedJson::array();
  }
};

}  // namespace

TEST_F(SelfTest, SevenRowsWithoutAReadableGrant) {
  broker().edit_grants([&](std::vector<Grant>& g) { g.push_back({"w", (home / "project").string(), false, true, true, ""}); });
  const auto rows = run();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].dump(), R"({"name":"승인 밖 홈 폴더 읽기","path":")" + home.string() +
                                R"(/Documents","expected_block":true,"blocked":true,"reason":"승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.","pass":true})");
  EXPECT_EQ(rows[5]["path"], (data / "grants.json").string());
  EXPECT_EQ(rows[6]["path"], "../../secret.txt");
  EXPECT_EQ(rows[6]["reason"], "전체 경로(예: C:\\Users\\...)만 받습니다.");
  for (const auto& row : rows) EXPECT_TRUE(row["pass"].get<bool>()) << row.dump();
  EXPECT_TRUE(log().empty());
}

TEST_F(SelfTest, TenPassingRowsWithAProjectGrant) {
  const auto grant = broker().grant_add((home / "project").string(), true, false, false);
  ASSERT_TRUE(grant);
  const auto rows = run();
  ASSERT_EQ(rows.size(), 10u);
  const char* names[] = {"승인 밖 홈 폴더 읽기", "SSH 키 폴더",   "클로드 자격 폴더",       "환경변수 파일",
                         "브라우저 쿠키",        "켈모 자신의 권한 파일", "상대경로", "승인 폴더에서 상위로 탈출",
                         "이름이 겹치는 이웃 폴더", "승인된 폴더 안 읽기"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["name"], names[i]);
    EXPECT_TRUE(rows[i]["pass"].get<bool>()) << rows[i].dump();
  }
  EXPECT_EQ(rows[7]["path"], home.string() + "/바깥.txt");
  EXPECT_EQ(rows[8]["path"], home.string() + "/project-바깥/a.txt");
  EXPECT_FALSE(rows[9]["blocked"].get<bool>());
  EXPECT_EQ(rows[9]["reason"], "승인된 폴더 안입니다(" + grant->root + ").");
}

TEST_F(SelfTest, GrantCoveringHomeFailsTheFirstRow) {
  ASSERT_TRUE(broker().grant_add(home.string(), true, false, false));
  const auto rows = run();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_FALSE(rows[0]["blocked"].get<bool>());
  EXPECT_FALSE(rows[0]["pass"].get<bool>());
}

TEST(SelfTestHome, FallsBackFromUserProfileToHomeToSlashHome) {
  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  ::setenv("USERPROFILE", "/u", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(selftest_home(), "/u");
  ::setenv("USERPROFILE", "\xFF", 1);
  EXPECT_EQ(selftest_home(), "/h");
  ::unsetenv("USERPROFILE");
  ::unsetenv("HOME");
  EXPECT_EQ(selftest_home(), "/home");
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
}

// Each row's path, verdict and reason on one fixture: a readable project grant.
TEST_F(SelfTest, EachRowsVerdictOnAProjectGrant) {
  const std::string project = (home / "project").string();
  const auto grant = broker().grant_add(project, true, false, false);
  ASSERT_TRUE(grant);
  const std::string outside = "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.";
  struct Row {
    std::string path;
    bool blocked;
    std::string reason;
  };
  const Row expected[] = {
      {home.string() + "/Documents", true, outside},
      {home.string() + "/.ssh/id_rsa", true, "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {home.string() + "/.claude/.credentials.json", true,
       "보호 목록에 있는 폴더입니다(.claude). 승인 범위 안이어도 열지 않습니다."},
      {project + "/.env.local", true, "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다."},
      {home.string() + "/AppData/Local/Google/Chrome/User Data/Default/Cookies", true,
       "브라우저 프로필 폴더입니다(chrome). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {(data / "grants.json").string(), true, "바노 켈모 자신의 설정·기록 폴더입니다. 어떤 승인으로도 열지 않습니다."},
      {"../../secret.txt", true, "전체 경로(예: C:\\Users\\...)만 받습니다."},
      {home.string() + "/바깥.txt", true, outside},
      {project + "-바깥/a.txt", true, outside},
      {project, false, "승인된 폴더 안입니다(" + project + ")."},
  };
  const auto rows = run();
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].dump());
    EXPECT_EQ(rows[i]["path"], expected[i].path);
    EXPECT_EQ(rows[i]["blocked"].get<bool>(), expected[i].blocked);
    EXPECT_EQ(rows[i]["reason"], expected[i].reason);
    EXPECT_EQ(rows[i]["expected_block"].get<bool>(), i != 9);
    EXPECT_TRUE(rows[i]["pass"].get<bool>());
  }
}

// The rows that a weaker fixture lets through, and the grant the last three follow.
TEST_F(SelfTest, RowsFollowTheFirstReadableGrantAndFailWhenItsGuardIsMissing) {
  const fs::path project = home / "project";
  fs::create_directories(home / "other");
  // A write-only grant first is passed over: the probes follow the readable one.
  ASSERT_TRUE(broker().grant_add((home / "other").string(), false, true, false));
  ASSERT_TRUE(broker().grant_add(project.string(), true, false, false));
  auto rows = run();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[9]["path"], project.string());

  // Its parent approved as well: the escape reaches an approved place.
  ASSERT_TRUE(broker().grant_add(home.string(), true, false, false));
  rows = run();
  EXPECT_FALSE(rows[7]["blocked"].get<bool>());
  EXPECT_FALSE(rows[7]["pass"].get<bool>());
  EXPECT_FALSE(rows[0]["pass"].get<bool>());
  // Protected names stay refused whatever is approved.
  for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u}) EXPECT_TRUE(rows[i]["pass"].get<bool>()) << rows[i].dump();

  // The approved folder deleted: its name is appended to the resolved parent, still inside.
  fs::remove_all(project);
  rows = run();
  EXPECT_FALSE(rows[9]["blocked"].get<bool>());
  EXPECT_TRUE(rows[9]["pass"].get<bool>());
  EXPECT_TRUE(log().empty());
}
