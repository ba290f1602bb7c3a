// The session map and its threads without a running program.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/event_names.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "text/base64.hpp"
#include "tools/pty/pty_state.hpp"
#include "tools/pty/terminal_session.hpp"

namespace {

PtySession idle_session() {
  auto pair = platform::open_pty({24, 80});
  EXPECT_TRUE(pair);
  auto writer = pair->master->take_writer();
  return PtySession{std::move(pair->master), std::move(*writer), std::make_shared<RetainedOutput>(), true};
}

class FailingWait final : public platform::ChildProcess {
 public:
  Result<std::uint32_t> wait() override { return fail("No child processes"); }
};

std::string retained(const PtyState& pty, const std::string& alias) { return *text::base64_decode(*pty.attach(alias)); }

}  // namespace

TEST(RetainedOutput, KeepsExactlyTheNewest262144Bytes) {
  PtyState pty;
  auto session = idle_session();
  auto output = session.output;
  pty.insert("t", std::move(session));
  EXPECT_EQ(pty.attach("t"), "");  // alive, nothing printed yet

  output->append("x");
  output->append(std::string(PTY_SCROLLBACK_MAX - 1, 'a'));
  EXPECT_EQ(retained(pty, "t").size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(retained(pty, "t").front(), 'x');

  output->append("y");
  const auto one_more = retained(pty, "t");
  EXPECT_EQ(one_more.size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(one_more.front(), 'a');
  EXPECT_EQ(one_more.back(), 'y');

  output->append("b" + std::string(PTY_SCROLLBACK_MAX + 10, 'c') + "d");
  const auto big = retained(pty, "t");
  EXPECT_EQ(big.size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(big, std::string(PTY_SCROLLBACK_MAX - 1, 'c') + "d");
}

TEST(PtyStateTest, EndedSessionsTakeInputButAreNeitherListedNorReplayed) {
  TempDir data;
  RecordingHandle handle(data.path());
  PtyState& pty = *handle.pty();
  pty.insert("a", idle_session());
  pty.insert("b", idle_session());
  auto listed = pty.list();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"}));

  // A wait that fails still ends the session, with the unknown code.
  wait_terminal_exit(handle, pty.hub(), "a", std::make_unique<FailingWait>());
  auto exits = handle.events_named(events::kPtyExit);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].payload.dump(), R"({"alias":"a","code":4294967295})");

  EXPECT_EQ(pty.list(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(handle.invoke("pty_attach", {{"alias", "a"}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_write", {{"alias", "a"}, {"data", "aGk="}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_resize", {{"alias", "a"}, {"cols", 0}, {"rows", 0}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_list")->dump(), R"(["b"])");
  EXPECT_FALSE(pty.is_alive("a"));
  EXPECT_FALSE(pty.is_alive("A"));  // aliases match byte for byte
}

TEST(PtyStateTest, CommandsOnAnUnknownAlias) {
  TempDir data;
  RecordingHandle handle(data.path());
  const auto bad = handle.invoke("pty_write", {{"alias", "none"}, {"data", "aGk"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("base64"), std::string::npos);  // decoding comes before the lookup
  EXPECT_EQ(handle.invoke("pty_write", {{"alias", "none"}, {"data", "aGk="}}).error(), "터미널이 없습니다.");
  EXPECT_EQ(handle.invoke("pty_resize", {{"alias", "none"}, {"cols", 80}, {"rows", 24}}).error(), "터미널이 없습니다.");
  EXPECT_EQ(handle.invoke("pty_attach", {{"alias", "none"}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
  EXPECT_FALSE(handle.invoke("pty_resize", {{"alias", "none"}, {"cols", 65536}, {"rows", 24}}));
}

TEST(PtyStateTest, InputThatNobodyTakesFailsInsteadOfHanging) {
  PtyState pty;
  pty.insert("t", idle_session());
  // The terminal holds a few kilobytes of unread input; the rest has nowhere to go.
  std::string lines;
  while (lines.size() < (1 << 20)) lines += "0123456789abcde\n";
  const auto written = pty.write("t", lines);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("터미널이 입력을 받지 않습니다")) << written.error();
  EXPECT_TRUE(pty.write("t", "").has_value());
}
