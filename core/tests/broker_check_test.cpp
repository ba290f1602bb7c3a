#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutside = "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.";

struct CheckTest : ::testing::Test {
  TempDir dir;
  fs::path data = dir.path() / "data";
  std::string outer = (dir.path() / "outer").string();
  std::string inner = (dir.path() / "outer" / "inner").string();
  void SetUp() override { fs::create_directories(dir.path() / "outer" / "inner"); }
  std::string missing_flag(const char* word) { return std::string("이 폴더는 승인돼 있지만 '") + word + "' 권한은 없습니다."; }
};

}  // namespace

TEST_F(CheckTest, FirstContainingGrantDecides) {
  {
    Broker broker = Broker::load(data);
    const auto outer_grant = broker.grant_add(outer, true, false, false);
    ASSERT_TRUE(broker.grant_add(inner, false, true, false));
    const Decision d = broker.check(inner + "/new.txt", Access::Write);
    EXPECT_FALSE(d.allowed);
    EXPECT_EQ(d.reason, missing_flag("쓰기"));
    EXPECT_EQ(d.grant_id, outer_grant->id);
  }
  fs::remove_all(data);
  Broker broker = Broker::load(data);
  const auto inner_grant = broker.grant_add(inner, false, true, false);
  ASSERT_TRUE(broker.grant_add(outer, true, false, false));
  const Decision d = broker.check(inner + "/new.txt", Access::Write);
  EXPECT_TRUE(d.allowed);
  EXPECT_EQ(d.path, inner + "/new.txt");
  EXPECT_EQ(d.reason, "승인된 폴더 안입니다(" + inner + ").");
  EXPECT_EQ(d.grant_id, inner_grant->id);
}

TEST_F(CheckTest, FlagPerAccess) {
  Broker broker = Broker::load(data);
  ASSERT_TRUE(broker.grant_add(outer, true, true, false));
  EXPECT_TRUE(broker.check(outer, Access::Read).allowed);  // the root itself is inside
  EXPECT_EQ(broker.check(outer, Access::Exec).reason, missing_flag("실행"));
  broker.edit_grants([](std::vector<Grant>& grants) { grants[0] = {grants[0].id, grants[0].root, false, false, true, ""}; });
  EXPECT_EQ(broker.check(outer + "/a", Access::Read).reason, missing_flag("읽기"));
  EXPECT_TRUE(broker.check(outer, Access::Exec).allowed);
}

TEST_F(CheckTest, GrantWithNoFlagsShadowsLaterGrants) {
  Broker broker = Broker::load(data);
  ASSERT_TRUE(broker.grant_add(inner, true, false, false));
  ASSERT_TRUE(broker.grant_add(outer, true, true, true));
  broker.edit_grants([](std::vector<Grant>& grants) { grants[0].read = false; });
  for (const Access access : {Access::Read, Access::Write, Access::Exec})
    EXPECT_FALSE(broker.check(inner + "/x", access).allowed);
  EXPECT_TRUE(broker.check(outer + "/x", Access::Read).allowed);
}

TEST_F(CheckTest, OwnFolderAndProtectedFilesWhateverTheGrants) {
  fs::create_directories(data);
  Broker broker = Broker::load(data);
  ASSERT_TRUE(broker.grant_add(dir.str(), true, true, true));
  for (const Access access : {Access::Read, Access::Write}) {
    const Decision d = broker.check((data / "grants.json").string(), access);
    EXPECT_FALSE(d.allowed);
    EXPECT_EQ(d.reason, "바노 켈모 자신의 설정·기록 폴더입니다. 어떤 승인으로도 열지 않습니다.");
    EXPECT_FALSE(d.grant_id);
  }
  const Decision key = broker.check(outer + "/.git-credentials", Access::Read);
  EXPECT_FALSE(key.allowed);
  EXPECT_EQ(key.reason, "자격증명 파일 이름입니다(.git-credentials). 열지 않습니다.");
  EXPECT_EQ(to_json(key).dump(), R"({"allowed":false,"path":")" + outer +
                                     R"(/.git-credentials","access":"read","reason":"자격증명 파일 이름입니다(.git-credentials). 열지 않습니다.","grant_id":null})");
}

TEST_F(CheckTest, RefusalsOutsideAndUnresolved) {
  fs::create_directories(dir.path() / "outer-x");
  fs::create_directory_symlink(dir.path() / "outer-x", dir.path() / "outer" / "escape");
  Broker broker = Broker::load(data);
  ASSERT_TRUE(broker.grant_add(outer, true, true, true));
  // The neighbour whose name starts like the root, and a link inside the root leading to it.
  for (const std::string& path : {outer + "-x/a.txt", outer + "/escape/a.txt", outer + "/../b"}) {
    const Decision d = broker.check(path, Access::Read);
    EXPECT_FALSE(d.allowed) << path;
    EXPECT_EQ(d.reason, kOutside) << path;
    EXPECT_FALSE(d.grant_id) << path;
  }
  // Case matters on this file system.
  EXPECT_FALSE(broker.check(dir.str() + "/OUTER/a", Access::Read).allowed);
  const Decision relative = broker.check("  outer/a.txt ", Access::Write);
  EXPECT_EQ(relative.path, "  outer/a.txt ");
  EXPECT_EQ(relative.access, Access::Write);
  EXPECT_EQ(relative.reason, "전체 경로(예: C:\\Users\\...)만 받습니다.");
  EXPECT_FALSE(relative.allowed);
  // Checking writes nothing.
  EXPECT_TRUE(broker.audit_tail(std::nullopt).empty());
  EXPECT_FALSE(fs::exists(data / "audit.jsonl"));
}

// The scan's bare answer must match the full decision on every rule.
TEST_F(CheckTest, AllowsResolvedAgreesWithCheckResolved) {
  const std::string side = (dir.path() / "side").string();
  fs::create_directories(side);
  Broker broker = Broker::load(data);
  ASSERT_TRUE(broker.grant_add(inner, false, true, false));  // shadows outer for reads
  ASSERT_TRUE(broker.grant_add(dir.str(), true, false, true));
  const std::string d = dir.str();
  const std::vector<std::string> paths{
      d,
      outer + "/notes.txt",
      outer + "/Deep/Er/NOTES.MD",
      inner + "/a.txt",
      inner,
      outer + "-x/a.txt",
      d + "-other/a.txt",
      (data / "grants.json").string(),
      data.string(),
      outer + "/.SSH/config",
      outer + "/docs/.Git-Credentials",
      outer + "/.ENV.local",
      outer + "/certs/Server.PEM",
      outer + "/.config/Google-Chrome/Default/Cookies",
      outer + "/.local/BIN/tool.sh",
      outer + "/\u00dcbersicht/.ssh/id",
      outer + "/\u00dcbersicht/Notiz.txt",
      outer + "/\u212Aeychains/login.txt",  // the Kelvin sign lowers to "k"
      outer + "/bad\xff/name.txt",
      "/",
  };
  for (const std::string& path : paths)
    for (const Access access : {Access::Read, Access::Write, Access::Exec})
      EXPECT_EQ(broker.allows_resolved(path, access), broker.check_resolved(path, access).allowed)
          << path << " " << static_cast<int>(access);
  EXPECT_TRUE(broker.allows_resolved(outer + "/notes.txt", Access::Read));
  EXPECT_FALSE(broker.allows_resolved(outer + "/\u212Aeychains/login.txt", Access::Read));
  EXPECT_FALSE(broker.allows_resolved(inner + "/a.txt", Access::Read));
}

TEST(BrokerLoad, RelativeDataFolderIsHeldResolved) {
  TempDir dir;
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  Broker broker = Broker::load("a/../data");
  fs::current_path(cwd);
  EXPECT_EQ(broker.data_folder(), dir.str() + "/data");
  EXPECT_TRUE(fs::is_directory(dir.path() / "data"));
}
