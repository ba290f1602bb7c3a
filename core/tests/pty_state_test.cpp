// The session map and its threads without a running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "events/event_names.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "text/base64.hpp"
#include "tools/pty/pty_state.hpp"
#include "tools/pty/terminal_session.hpp"

namespace {

// A terminal that no program holds: it takes a few kilobytes of input, then nothing.
PtySession idle_session() {
  auto pair = platform::open_pty({24, 80});
  EXPECT_TRUE(pair);
  // The writer has to be taken out before the master is moved into the session in the next
  // statement.
  auto writer = pair->master->take_writer();
  return PtySession{std::move(pair->master), std::make_unique<TerminalInput>(std::move(*writer)),
                    std::make_shared<RetainedOutput>(), std::make_shared<OutputFlow>(), true};
}

class FailingWait final : public platform::ChildProcess {
 public:
  // Stands for a wait that gives no exit code at all; the session must end even so.
  Result<std::uint32_t> wait() override { return fail("No child processes"); }
};

// Output that is always there.
class EndlessReader final : public platform::PtyReader {
 public:
  // Fills the whole buffer and reports neither an end nor an error, so a loop reading from it
  // stops only when something else tells it to.
  Result<std::size_t> read(std::span<char> buffer) override {
    std::fill(buffer.begin(), buffer.end(), 'z');
    return buffer.size();
  }
};

// Only for an alias that is alive: for any other, attach has no value to decode.
std::string retained(const PtyState& pty, const std::string& alias) { return *text::base64_decode(*pty.attach(alias)); }

}  // namespace

TEST(RetainedOutput, KeepsExactlyTheNewest262144Bytes) {
  PtyState pty;
  auto session = idle_session();
  // Insert takes the session away, so a shared pointer is kept to append output the way a reading
  // thread would.
  auto output = session.output;
  pty.insert("t", std::move(session));
  EXPECT_EQ(pty.attach("t"), "");  // alive, nothing printed yet

  output->append("x");
  // Together with the "x" this is exactly the limit, so the first byte must still be there; the
  // next single byte pushes it out.
  output->append(std::string(PTY_SCROLLBACK_MAX - 1, 'a'));
  EXPECT_EQ(retained(pty, "t").size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(retained(pty, "t").front(), 'x');

  output->append("y");
  const auto one_more = retained(pty, "t");
  EXPECT_EQ(one_more.size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(one_more.front(), 'a');
  EXPECT_EQ(one_more.back(), 'y');

  // One append larger than the whole buffer: 1 + 262154 + 1 bytes, 12 too many. The "b" and eleven
  // of the "c" drop out, which leaves 262143 of them and the "d".
  output->append("b" + std::string(PTY_SCROLLBACK_MAX + 10, 'c') + "d");
  const auto big = retained(pty, "t");
  EXPECT_EQ(big.size(), PTY_SCROLLBACK_MAX);
  EXPECT_EQ(big, std::string(PTY_SCROLLBACK_MAX - 1, 'c') + "d");
}

TEST(RetainedOutput, WrapsAroundLikeAStringCutFromTheFront) {
  RetainedOutput output;
  std::string model;
  unsigned counter = 0;
  // Sizes that end writes exactly at, just before and just past the end of the ring.
  for (const std::size_t size : {0ul, 1ul, 100000ul, 162143ul, 1ul, 1ul, 262143ul, 262144ul, 5ul, 300000ul, 131072ul,
                                 131072ul, 7ul, 262145ul}) {
    // The first four sizes add up to 0 + 1 + 100000 + 162143 = 262144, so the fourth write ends
    // exactly at the end of the ring and the next one starts over at its beginning.
    std::string bytes;
    // The values repeat every 251 bytes, which does not divide the ring's size: 262144 leaves a
    // remainder of 100. Bytes misplaced by a whole turn therefore differ from the model.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(counter++ % 251);
    output.append(bytes);
    model += bytes;
    if (model.size() > PTY_SCROLLBACK_MAX) model.erase(0, model.size() - PTY_SCROLLBACK_MAX);
    ASSERT_EQ(output.snapshot(), model) << "after appending " << size;
  }
}

TEST(PtyStateTest, EndedSessionsTakeInputButAreNeitherListedNorReplayed) {
  TempDir data;
  RecordingHandle handle(data.path());
  PtyState& pty = *handle.pty();
  auto a = idle_session();
  // Copied before the move, because the exit wait below needs the very flow that belongs to this
  // session.
  const auto a_flow = a.flow;
  pty.insert("a", std::move(a));
  pty.insert("b", idle_session());
  auto listed = pty.list();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"}));

  // A wait that fails still ends the session, with the unknown code.
  wait_terminal_exit(handle, pty.hub(), "a", a_flow, std::make_unique<FailingWait>());
  auto exits = handle.events_named(events::kPtyExit);
  ASSERT_EQ(exits.size(), 1u);
  // The unknown code is the largest 32-bit number, 2^32 - 1.
  EXPECT_EQ(exits[0].payload.dump(), R"({"alias":"a","code":4294967295})");

  EXPECT_EQ(pty.list(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(handle.invoke("pty_attach", {{"alias", "a"}})->dump(), "null");
  // Even a size of zero and the largest possible count go through, since commands to an ended
  // session are accepted without effect. For pty_attach, null means instead that there is nothing
  // to replay.
  EXPECT_EQ(handle.invoke("pty_write", {{"alias", "a"}, {"data", "aGk="}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_resize", {{"alias", "a"}, {"cols", 0}, {"rows", 0}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_ack", {{"alias", "a"}, {"bytes", UINT64_MAX}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_list")->dump(), R"(["b"])");
  EXPECT_FALSE(pty.is_alive("a"));
  EXPECT_FALSE(pty.is_alive("A"));  // aliases match byte for byte
}

TEST(PtyStateTest, CommandsOnAnUnknownAlias) {
  TempDir data;
  RecordingHandle handle(data.path());
  // Three characters without padding are not valid base64; with the "=" the same text decodes to
  // "hi".
  const auto bad = handle.invoke("pty_write", {{"alias", "none"}, {"data", "aGk"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("base64"), std::string::npos);  // decoding comes before the lookup
  EXPECT_EQ(handle.invoke("pty_write", {{"alias", "none"}, {"data", "aGk="}}).error(), "터미널이 없습니다.");
  EXPECT_EQ(handle.invoke("pty_resize", {{"alias", "none"}, {"cols", 80}, {"rows", 24}}).error(), "터미널이 없습니다.");
  // Attaching to an unknown alias is a plain null and no error, unlike writing, resizing or
  // acknowledging.
  EXPECT_EQ(handle.invoke("pty_attach", {{"alias", "none"}})->dump(), "null");
  EXPECT_EQ(handle.invoke("pty_list")->dump(), "[]");
  // One more than the largest 16-bit number, which is the range of a terminal's size.
  EXPECT_FALSE(handle.invoke("pty_resize", {{"alias", "none"}, {"cols", 65536}, {"rows", 24}}));
  EXPECT_EQ(handle.invoke("pty_ack", {{"alias", "none"}, {"bytes", 0}}).error(), "터미널이 없습니다.");
}

TEST(PtyStateTest, AcknowledgementsDecodeACountBeforeTheLookup) {
  TempDir data;
  RecordingHandle handle(data.path());
  struct Case {
    Json args;
    std::string error;
  };
  const std::string invalid = "invalid args `bytes` for command `pty_ack`: ";
  // The unknown alias never shows up in these errors, so the count is decoded before the session
  // is looked for. The last case has a good count and lacks the alias instead.
  const Case cases[] = {
      {{{"alias", "none"}}, "command pty_ack missing required key bytes"},
      {{{"alias", "none"}, {"bytes", nullptr}}, invalid + "expected an unsigned integer, found null value"},
      {{{"alias", "none"}, {"bytes", -1}}, invalid + "-1 is negative; expected an unsigned integer"},
      {{{"alias", "none"}, {"bytes", 1.5}}, invalid + "expected an unsigned integer, found a floating-point number"},
      {{{"alias", "none"}, {"bytes", "5"}}, invalid + "expected an unsigned integer, found string value"},
      {{{"bytes", 5}}, "command pty_ack missing required key alias"},
  };
  for (const auto& c : cases) EXPECT_EQ(handle.invoke("pty_ack", c.args).error(), c.error) << c.args.dump();
}

TEST(PtyStateTest, InputNobodyTakesIsQueuedUpToALimit) {
  PtyState pty;
  pty.insert("t", idle_session());
  // The terminal holds a few kilobytes; the rest waits in the queue until it is full.
  const std::string block(64u << 10, 'q');
  std::size_t accepted = 0;
  // Each block is 65536 bytes and counts only once it is accepted. The loop also stops past twice
  // the limit, so that a queue without a bound would fail the test instead of running on.
  Result<void> written;
  while ((written = pty.write("t", block)) && accepted <= 2 * PTY_INPUT_MAX) accepted += block.size();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "입력이 너무 많이 밀려 있습니다. 프로그램이 입력을 읽지 않습니다.");
  // The refused block is not counted, so the accepted total may fall short of the limit by less
  // than one block.
  EXPECT_GT(accepted, PTY_INPUT_MAX - block.size());
  // Beside the queue, the terminal itself holds what the writer got into it
  // before the queue filled: how much depends on the kernel and the timing.
  EXPECT_LT(accepted, PTY_INPUT_MAX + (1u << 20));
  // Empty input adds nothing and passes even while the queue is full.
  EXPECT_TRUE(pty.write("t", "").has_value());
  // Dropping the state ends the writer stuck on the full terminal.
}

TEST(PtyStateTest, TheThreadsOfAReplacedSessionFallSilent) {
  TempDir data;
  RecordingHandle handle(data.path());
  PtyState& pty = *handle.pty();
  auto first = idle_session();
  const auto first_flow = first.flow;
  const auto first_output = first.output;
  pty.insert("a", std::move(first));
  // Inserting under a name in use replaces the session and closes the flow of the old one, which
  // is how its threads learn that they are no longer wanted.
  pty.insert("a", idle_session());
  EXPECT_TRUE(first_flow->closed());

  // Runs on the test's own thread with a reader that never ends, so it returns only because the
  // closed flow stops it.
  pump_terminal_output(handle, pty.hub(), "a", std::make_unique<EndlessReader>(), first_output, first_flow);
  wait_terminal_exit(handle, pty.hub(), "a", first_flow, std::make_unique<FailingWait>());
  EXPECT_TRUE(handle.events().empty());
  // The late exit of the old session must not mark the new one under the same alias as ended.
  EXPECT_TRUE(pty.is_alive("a"));
  EXPECT_EQ(pty.attach("a"), "");
}

TEST(OutputFlow, PacesOnlyOnceThePageAcknowledges) {
  OutputFlow flow;
  // Bytes are counted before pacing begins: of these four limits the acknowledgement below takes
  // three off, which leaves exactly one, and that already holds the sender.
  ASSERT_TRUE(flow.record_sent(4 * PTY_UNACKED_MAX));
  EXPECT_TRUE(flow.wait_for_room());  // never acknowledged: never held

  flow.acknowledge(3 * PTY_UNACKED_MAX);  // exactly the limit left
  auto waiting = std::async(std::launch::async, [&] { return flow.wait_for_room(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // One byte below the limit is enough to make room again.
  flow.acknowledge(1);
  EXPECT_TRUE(waiting.get());

  flow.acknowledge(UINT64_MAX);  // more than was sent counts as all of it
  // With everything before it acknowledged, this leaves one byte of room.
  ASSERT_TRUE(flow.record_sent(PTY_UNACKED_MAX - 1));
  EXPECT_TRUE(flow.wait_for_room());
}

TEST(OutputFlow, ClosingEndsTheWaitAndTheSending) {
  OutputFlow flow;
  flow.acknowledge(0);
  ASSERT_TRUE(flow.record_sent(PTY_UNACKED_MAX));
  auto waiting = std::async(std::launch::async, [&] { return flow.wait_for_room(); });
  // The close may come before or after the other thread has begun to wait; the answer has to be
  // false either way.
  flow.close();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(flow.record_sent(1));
  EXPECT_TRUE(flow.closed());
}

TEST(OutputFlow, APageThatStopsAcknowledgingFreesTheProgram) {
  OutputFlow flow;
  flow.acknowledge(0);
  ASSERT_TRUE(flow.record_sent(PTY_UNACKED_MAX));
  // Nobody acknowledges and no other thread runs, so only the passing of time can end this wait.
  // It ends with true, as the flow is still open.
  EXPECT_TRUE(flow.wait_for_room());  // after the patience runs out
  // Pacing stays off until the page acknowledges again.
  ASSERT_TRUE(flow.record_sent(8 * PTY_UNACKED_MAX));
  // By now nine times the limit is outstanding, and the sender is still let through.
  EXPECT_TRUE(flow.wait_for_room());
}
