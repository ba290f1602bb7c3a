/*
 * Checks how a command is found by name, how its arguments are decoded and what a signed-out
 * session refuses. Most tests go through the handle's invoke, which gives either a JSON result or
 * an error text; the decoder test builds a CommandCall directly, and the gate test asks the app
 * itself. Refusals are also compared with the audit log, because some must leave an entry and
 * others must not.
 */
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"

namespace {

// handle keeps its data under dir, so dir is declared first and is destroyed last.
struct RouterTest : ::testing::Test {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
};

}  // namespace

TEST(CommandTable, HasTheTwentyNineNamesWithEightTasks) {
  int tasks = 0;
  bool ack_on_window_thread = false;
  for (const auto& spec : command_table()) {
    tasks += spec.runs_on == RunsOn::Task;
    ack_on_window_thread |= spec.name == "pty_ack" && spec.runs_on == RunsOn::WindowThread;
  }
  EXPECT_EQ(command_table().size(), 29u);
  EXPECT_EQ(tasks, 8);
  EXPECT_TRUE(ack_on_window_thread);
}

// Covers wrong case, a trailing space, a leading space and a bare prefix: the lookup neither trims
// nor folds the name.
TEST_F(RouterTest, NamesMatchExactly) {
  for (const char* name : {"FS_LIST", "fs_list ", " session_status", "session"}) {
    auto r = handle.invoke(name);
    ASSERT_FALSE(r) << name;
    EXPECT_NE(r.error().find("not found"), std::string::npos);
  }
}

TEST_F(RouterTest, SessionStatusStartsSignedOut) {
  auto r = handle.invoke("session_status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"ok":false,"reason":"로그인이 필요합니다.","who":null})");
  handle.sign_in_session();
  EXPECT_EQ(handle.invoke("session_status")->dump(), R"({"ok":true,"reason":"","who":null})");
}

TEST_F(RouterTest, GrantAddDevDecodesEverythingThenRefuses) {
  // The error names the absent "read" and not the development-only rule, which shows that decoding
  // comes first.
  auto missing = handle.invoke("grant_add_dev", {{"path", "/x"}, {"write", true}, {"exec", true}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("read"), std::string::npos);
  auto r = handle.invoke("grant_add_dev", {{"path", "/x"}, {"read", true}, {"write", false}, {"exec", false}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "개발 빌드에서만 쓰는 명령입니다.");
  EXPECT_TRUE(handle.app()->broker.audit_tail(std::nullopt).empty());
}

TEST_F(RouterTest, SessionGateRefusesAndRecordsOnce) {
  auto refusal = handle.app()->session_gate("파일 목록");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, "잠겨 있습니다. 로그인이 필요합니다.");
  auto log = handle.app()->broker.audit_tail(std::nullopt);
  ASSERT_EQ(log.size(), 1u);
  // Skips the changing time: {"at":" is 7 characters, the timestamp 19, and the closing quote with
  // its comma 2, together 28.
  EXPECT_EQ(text::dump_compact(to_json(log[0])).substr(28),
            R"j("tool":"파일 목록","access":"read","path":"(연결 없음)","allowed":false,"reason":"잠겨 있습니다. 로그인이 필요합니다."})j");
  handle.sign_in_session();
  // An empty optional means the gate is open, and passing it adds no entry.
  EXPECT_FALSE(handle.app()->session_gate("파일 목록"));
  EXPECT_EQ(handle.app()->broker.audit_tail(std::nullopt).size(), 1u);
}

// The decoders behind every command, one table of cases.
TEST_F(RouterTest, ArgumentDecoders) {
  const auto call_with = [&](const Json& args) { return CommandCall{handle, args, "cmd"}; };
  Json args = Json::parse(R"({"t":"","b":true,"u":65535,"big":65536,"neg":-1,"f":2.5,"e":1e3,"n":null,"s":"x"})");
  const auto c = call_with(args);
  EXPECT_EQ(*c.text("t"), "");
  EXPECT_FALSE(c.text("n"));
  EXPECT_FALSE(c.text("b"));
  EXPECT_TRUE(*c.boolean("b"));
  EXPECT_FALSE(c.boolean("s"));
  EXPECT_EQ(*c.u16("u"), 65535);
  // 65536 is one past the 16-bit range. 1e3 is a whole number, yet JSON parsing makes it a
  // floating-point value, so it is refused like 2.5.
  for (const char* bad : {"big", "neg", "f", "e", "s", "missing"}) EXPECT_FALSE(c.u16(bad)) << bad;
  // Two layers: the outer one says whether decoding succeeded, the inner one whether a value was
  // given. Missing and null both succeed with no value, while a wrong type fails the outer layer.
  EXPECT_EQ(*c.optional_count("missing"), std::nullopt);
  EXPECT_EQ(*c.optional_count("n"), std::nullopt);
  EXPECT_EQ(**c.optional_count("big"), 65536u);
  for (const char* bad : {"neg", "f", "e", "s"}) EXPECT_FALSE(c.optional_count(bad)) << bad;
  EXPECT_EQ(**c.optional_text("s"), "x");
  EXPECT_FALSE(c.optional_text("u"));
  EXPECT_NE(c.text("missing").error().find("missing"), std::string::npos);
  EXPECT_NE(c.u16("neg").error().find("invalid args"), std::string::npos);
  // A key that is there but null is not missing: it is an invalid value.
  for (const auto& error : {c.text("n").error(), c.boolean("n").error(), c.u16("n").error()}) {
    EXPECT_NE(error.find("invalid args `n` for command `cmd`"), std::string::npos) << error;
    EXPECT_EQ(error.find("missing"), std::string::npos) << error;
  }
}
