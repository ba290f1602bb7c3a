/*
 * Checks how a chat stream becomes events, first in its parts and then over a real connection.
 * SseBuffer cuts incoming bytes into blocks at blank lines, parse_sse_block turns a block into a
 * name and a JSON value, and ChatTurn picks out tool requests and the run id. The later tests call
 * post_stream, which relays events as "chat" while the answer arrives and returns the finished
 * turn or an error. What was relayed before a failure is not taken back.
 */
#include <gtest/gtest.h>

#include "net/sse.hpp"
#include "support/fake_service_fixture.hpp"

namespace {

using fake::Answer;
using fake::sse_block;

// Feeds `stream` cut at the given points and collects the blocks in order.
std::vector<std::string> blocks_of(std::string_view stream, const std::vector<size_t>& cuts, std::string* rest) {
  SseBuffer buffer;
  std::vector<std::string> out;
  size_t from = 0;
  // Blocks are drained after each append, as a reader of a live stream would do. The cuts must be
  // in ascending order; two equal ones add an empty chunk, which may change nothing.
  auto feed = [&](size_t to) {
    buffer.append(stream.substr(from, to - from));
    from = to;
    while (auto block = buffer.next_block()) out.push_back(*block);
  };
  for (size_t cut : cuts) feed(cut);
  feed(stream.size());
  *rest = buffer.take_rest();
  return out;
}

TEST(SseBuffer, CutsAtEveryBlankLineFormWhereverChunksBreak) {
  // A line ends in \n or \r\n and the two may be mixed, which gives four forms of blank line. \r\r
  // is not one of them, so the fifth block runs on through the "x". Each block keeps its own
  // ending.
  const std::string stream = "data: 1\n\ndata: 2\n\r\ndata: 3\r\n\ndata: 4\r\n\r\ndata: 5\r\rx\n\ntail";
  const std::vector<std::string> expected = {"data: 1\n\n", "data: 2\n\r\n", "data: 3\r\n\n", "data: 4\r\n\r\n",
                                             "data: 5\r\rx\n\n"};
  std::string rest;
  EXPECT_EQ(blocks_of(stream, {}, &rest), expected);
  EXPECT_EQ(rest, "tail");
  // Two cuts at varying places split the text into three chunks, so some fall inside an ending
  // such as \r\n\r\n. A block may then come out neither early nor twice.
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); b += 3) {
      ASSERT_EQ(blocks_of(stream, {a, b}, &rest), expected) << a << " " << b;
      ASSERT_EQ(rest, "tail");
    }
  }
  std::vector<size_t> every_byte;
  // One byte at a time is the extreme case: the buffer has to recognise an ending with a single
  // byte arriving per append.
  for (size_t i = 1; i < stream.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(blocks_of(stream, every_byte, &rest), expected);
}

TEST(SseBuffer, LoneCarriageReturnsEndNothing) {
  std::string rest;
  // Nothing is cut off, and the whole input remains as the rest.
  EXPECT_TRUE(blocks_of("data: a\r\rdata: b\r\r", {}, &rest).empty());
  EXPECT_EQ(rest, "data: a\r\rdata: b\r\r");
}

TEST(ParseSseBlock, ReadsNameAndDataAsWritten) {
  struct Case {
    const char* block;
    const char* kind;  // nullptr: no event
    const char* data;  // the data as compact JSON
  };
  // Data that parses as JSON becomes that value, and other data becomes a string. Several data
  // lines are joined with \n before parsing, so {"a": and 1} on two lines still make an object.
  // White space in front of the data is removed, but "x  " keeps its trailing spaces. 1e400 is out
  // of range for a number, so that text stays a string.
  const Case cases[] = {
      {"event: delta\ndata: {\"text\":\"안녕\"}\n\n", "delta", R"({"text":"안녕"})"},
      {"event:done\r\ndata:{}\r\n\r\n", "done", "{}"},
      {"data: hello\n\n", "message", R"("hello")"},
      {"data: hello\ndata: world\n\n", "message", R"("hello\nworld")"},
      {"data: {\"a\":\ndata: 1}\n\n", "message", R"({"a":1})"},
      {"event:  \u3000spaced \t\ndata: \t\u00a0 {\"b\":2,\"a\":1}  \n\n", "spaced", R"({"a":1,"b":2})"},
      {"data:  x  \n\n", "message", R"("x  ")"},
      {"event: a\nevent: b\ndata: 1\n\n", "b", "1"},
      {"event:\ndata: 1\n\n", "", "1"},
      {"event: only\n\n", nullptr, nullptr},
      {": comment\n\n", nullptr, nullptr},
      {"data:\ndata:   \n\n", nullptr, nullptr},
      {"data:\ndata: x\n\n", "message", R"("x")"},
      {"Data: x\nEVENT: y\nevent : z\ndata : w\nid: 1\nretry: 5\n\n", nullptr, nullptr},
      {"data: 1\r\r\r\n\n", "message", "1"},
      {"data: a\rb\n\n", "message", R"("a\rb")"},
      {"data: last block without blank line", "message", R"("last block without blank line")"},
      {"data: [1,2]\n\n", "message", "[1,2]"},
      {"data: [1e400]\n\n", "message", R"("[1e400]")"},
  };
  for (const auto& c : cases) {
    // A missing event line gives the name "message", an empty one gives an empty name, and the
    // last of several wins. Field names must match in case and have no space before the colon.
    // Without data that has some content there is no event, whatever the name.
    const auto event = parse_sse_block(c.block);
    if (!c.kind) {
      EXPECT_FALSE(event) << c.block;
      continue;
    }
    ASSERT_TRUE(event) << c.block;
    EXPECT_EQ(event->first, c.kind) << c.block;
    // Object keys are put in sorted order before comparing, so {"b":2,"a":1} is expected as
    // {"a":1,"b":2}.
    EXPECT_EQ(text::dump_compact(text::to_ordered(event->second)), c.data) << c.block;
  }
}

TEST(ChatTurn, TakesToolRequestsAndRunIds) {
  ChatTurn turn;
  turn.observe("tool_use", Json::parse(R"({"toolUseId":"t1","name":"read_file","input":{"path":"/a"},"runId":"r1"})"));
  // A request without an id, with an empty name or with a name that is not a string is ignored as
  // a whole: its run id is not taken either, so "r1" stays.
  turn.observe("tool_use", Json::parse(R"({"name":"read_file","runId":"r-no-id"})"));
  turn.observe("tool_use", Json::parse(R"({"toolUseId":"t2","name":"","runId":"r-empty"})"));
  turn.observe("tool_use", Json::parse(R"({"toolUseId":"t3","name":5,"runId":"r-number"})"));
  turn.observe("tool_use", Json::parse(R"(["toolUseId","t4"])"));
  // Event names are matched by case, and a run id in a delta does not count.
  turn.observe("TOOL_USE", Json::parse(R"({"toolUseId":"t5","name":"x","runId":"r-case"})"));
  turn.observe("delta", Json::parse(R"({"runId":"r-delta"})"));
  ASSERT_EQ(turn.tool_uses.size(), 1u);
  EXPECT_EQ(turn.run_id, "r1");
  // With no run id in the request the earlier one is kept. The missing input becomes null, so an
  // index into tool_uses still has a value to read.
  turn.observe("tool_use", Json::parse(R"({"toolUseId":"t6","name":"list_dir","extra":1})"));
  ASSERT_EQ(turn.tool_uses.size(), 2u);
  EXPECT_EQ(turn.tool_uses[0].input, Json::parse(R"({"path":"/a"})"));
  EXPECT_TRUE(turn.tool_uses[1].input.is_null());
  EXPECT_EQ(turn.run_id, "r1");
  // A run id that is not a string is ignored; the next event shows that a proper one replaces the
  // old.
  turn.observe("awaiting_tools", Json::parse(R"({"runId":7})"));
  EXPECT_EQ(turn.run_id, "r1");
  turn.observe("awaiting_tools", Json::parse(R"({"runId":"r2"})"));
  EXPECT_EQ(turn.run_id, "r2");
}

using Stream = FakeServiceTest;

// The expected strings have "kind" before "data", so the outer order is kept as sent, while the
// keys inside the data come out sorted.
std::vector<std::string> chat_events(const RecordingHandle& handle) {
  std::vector<std::string> out;
  for (const auto& e : handle.events_named("chat")) out.push_back(e.payload.dump());
  return out;
}

TEST_F(Stream, RelaysEveryBlockInEachLineEndForm) {
  const std::vector<std::string> expected = {R"({"kind":"delta","data":{"text":"안녕"}})", R"({"kind":"done","data":{}})"};
  for (const char* eol : {"\n", "\r\n"}) {
    service.script("/api/chat", Answer::stream({sse_block("delta", {{"text", "안녕"}}, eol), sse_block("done", Json::object(), eol)}));
    handle.clear_events();
    auto turn = net().post_stream(handle, "/api/chat", {{"message", "hi"}});
    ASSERT_TRUE(turn) << turn.error();
    EXPECT_TRUE(turn->tool_uses.empty());
    EXPECT_FALSE(turn->run_id);
    EXPECT_EQ(chat_events(handle), expected);
  }
  const auto sent = service.requests_to("/api/chat").back();
  EXPECT_EQ(sent.body, R"({"message":"hi"})");
}

TEST_F(Stream, BlocksSplitAcrossChunksAndCharacters) {
  // The last block has no blank line after it. When the stream ends normally, what is left in the
  // buffer is still read as a block.
  const std::string whole = sse_block("delta", {{"text", "한글"}}) + "event: tool_use\ndata: " +
                            Json{{"toolUseId", "t1"}, {"name", "list_dir"}, {"runId", "r1"}}.dump() + "\n\n" +
                            "data: not json";
  Answer answer;
  // find() gives the first byte of a three-byte character, so one further is inside it. Decoding
  // each chunk on its own would damage the character.
  const size_t inside_char = whole.find("한") + 1;
  for (auto [from, to] : {std::pair<size_t, size_t>{0, inside_char}, {inside_char, inside_char + 30}, {inside_char + 30, whole.size()}})
    answer.pieces.push_back({whole.substr(from, to - from), std::chrono::milliseconds(30)});
  service.script("/api/chat", answer);
  auto turn = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_TRUE(turn) << turn.error();
  ASSERT_EQ(turn->tool_uses.size(), 1u);
  EXPECT_EQ(turn->tool_uses[0].name, "list_dir");
  EXPECT_EQ(turn->run_id, "r1");
  EXPECT_EQ(chat_events(handle), (std::vector<std::string>{
                                     R"({"kind":"delta","data":{"text":"한글"}})",
                                     R"({"kind":"tool_use","data":{"name":"list_dir","runId":"r1","toolUseId":"t1"}})",
                                     R"({"kind":"message","data":"not json"})"}));
}

TEST_F(Stream, InvalidUtf8IsReplacedNotDropped) {
  // The literal is split after \xff because the "b" would otherwise be read as part of the hex
  // escape. The second block has no data, so it leads to no event.
  service.script("/api/chat", Answer::stream({"data: a\xff" "b\n\n", "event: x\n"}));
  ASSERT_TRUE(net().post_stream(handle, "/api/chat", Json::object()));
  EXPECT_EQ(chat_events(handle), std::vector<std::string>{R"({"kind":"message","data":"a�b"})"});
}

TEST_F(Stream, EmptySuccessIsAnEmptyTurn) {
  // An empty body is no error here, although a plain JSON request treats it as unreadable.
  service.script("/api/chat", Answer::raw(200, "text/event-stream", ""));
  auto turn = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_TRUE(turn);
  EXPECT_TRUE(turn->tool_uses.empty());
  EXPECT_TRUE(handle.events().empty());
}

TEST_F(Stream, FailedStatusSendsAnErrorEvent) {
  sign_in();
  // The event from the sign-in's probe is removed, so that what follows belongs to the chat.
  handle.clear_events();
  service.script("/api/chat", Answer::json(500, {{"error", "모델이 바쁩니다"}}));
  auto r = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "모델이 바쁩니다");
  EXPECT_EQ(chat_events(handle), std::vector<std::string>{R"({"kind":"error","data":{"message":"모델이 바쁩니다"}})"});
  // A 500 leaves the account name in place; the 401 further down clears it, as it does for other
  // requests.
  EXPECT_EQ(net().who(), "user@example.com");

  service.script("/api/chat", Answer::raw(401, "text/html", "<p>no</p>"));
  r = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "서버 오류 (401 Unauthorized)");
  EXPECT_EQ(net().who(), std::nullopt);
  EXPECT_EQ(chat_events(handle).back(), R"j({"kind":"error","data":{"message":"서버 오류 (401 Unauthorized)"}})j");
}

TEST_F(Stream, UnreachableSendsNoEvent) {
  ASSERT_TRUE(net().set_base(closed_base()));
  auto r = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("서버에 닿지 못했습니다: "));
  // An answer with a failed status sends an error event, but a connection that was never made is
  // reported just through the return value.
  EXPECT_TRUE(handle.events().empty());
}

TEST_F(Stream, BrokenStreamKeepsWhatWasRelayed) {
  Answer answer = Answer::stream({sse_block("delta", {{"text", "앞부분"}}), "event: delta\ndata: {\"text\""});
  // The pause sends the complete first block ahead of the broken one, so it can be relayed before
  // the cut.
  answer.pieces[1].pause_before = std::chrono::milliseconds(20);
  answer.cut_off = true;
  service.script("/api/chat", answer);
  auto r = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("스트림이 끊겼습니다: ")) << r.error();
  // The unfinished second block is dropped, unlike the leftover of a stream that ends normally.
  EXPECT_EQ(chat_events(handle), std::vector<std::string>{R"({"kind":"delta","data":{"text":"앞부분"}})"});
}

TEST_F(Stream, DeadlineDuringTheBodyBreaksTheStream) {
  // The 1500 ms have to be enough for the head and the first block, while the second would come
  // after ten seconds. Since the answer had begun, the error is a broken stream and not an
  // unreachable server.
  use_deadlines({std::chrono::seconds(5), std::chrono::milliseconds(1500)});
  Answer answer = Answer::stream({sse_block("delta", {{"text", "a"}}), sse_block("done", Json::object())});
  answer.pieces[1].pause_before = std::chrono::seconds(10);
  service.script("/api/chat", answer);
  auto r = net().post_stream(handle, "/api/chat", Json::object());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("스트림이 끊겼습니다: ")) << r.error();
  EXPECT_EQ(chat_events(handle).size(), 1u);
}

}  // namespace
