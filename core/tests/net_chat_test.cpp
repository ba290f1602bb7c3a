/*
 * Runs chat_send against a fake service and checks the loop between assistant and tools. The first
 * request goes to /api/chat; when the streamed answer asks for tools and gives a run id, the tools
 * run locally and their results are posted to /api/chat/tool-results, whose answer may start
 * another round. Scripted answers therefore have to be queued per path, in the order the rounds
 * will need them. The tests look at three sides of a run: the events sent to the window, the
 * bodies the service received and the audit log.
 */
#include <gtest/gtest.h>

#include "app/chat_run.hpp"
#include "support/fake_service_fixture.hpp"
#include "tools/tool_dispatch.hpp"

namespace {

using fake::Answer;
using fake::sse_block;
using Chat = FakeServiceTest;

// The input is the same path each time; the id and the name are what tell the requests of a round
// apart.
std::string tool_use(const std::string& id, const std::string& name, const std::string& run) {
  return sse_block("tool_use", {{"toolUseId", id}, {"name", name}, {"input", {{"path", "/x"}}}, {"runId", run}});
}

// Ids follow the position, tu0, tu1 and so on, so a test can match a result to its request.
// awaiting_tools comes last, and with an empty list it is the whole answer: a round that asks for
// nothing.
Answer round(const std::vector<std::string>& tools, const std::string& run) {
  std::vector<std::string> blocks;
  for (size_t i = 0; i < tools.size(); ++i) blocks.push_back(tool_use("tu" + std::to_string(i), tools[i], run));
  blocks.push_back(sse_block("awaiting_tools", {{"runId", run}}));
  return Answer::stream(blocks);
}

// Asks for no tools, so a run that receives it ends here.
Answer finished() { return Answer::stream({sse_block("delta", {{"text", "끝"}}), sse_block("done", Json::object())}); }

std::vector<OrderedJson> payloads(const RecordingHandle& handle, std::string_view name) {
  std::vector<OrderedJson> out;
  for (const auto& e : handle.events_named(name)) out.push_back(e.payload);
  return out;
}

TEST_F(Chat, TwoToolsInOneRoundRunInOrderAndArePostedTogether) {
  handle.sign_in_session();
  service.script("/api/chat", round({"no_such_tool_a", "no_such_tool_b"}, "run-1"));
  service.script("/api/chat/tool-results", finished());
  auto r = handle.invoke("chat_send", {{"conversationId", "c-1"}, {"message", "두 가지 해 줘"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());

  const auto tools = payloads(handle, "tool");
  ASSERT_EQ(tools.size(), 2u);
  // The summary is taken from tool_summary itself, so this pins where the text appears and not its
  // wording.
  EXPECT_EQ(tools[0].dump(),
            R"({"detail":"'no_such_tool_a' 은(는) 이 프로그램에 없는 도구입니다.","name":"no_such_tool_a","ok":false,"summary":")" +
                tool_summary("no_such_tool_a", Json{{"path", "/x"}}) + R"("})");
  EXPECT_EQ(tools[1]["name"], "no_such_tool_b");

  const auto first = service.requests_to("/api/chat").at(0);
  EXPECT_EQ(first.body, text::dump_compact(Json{{"conversationId", "c-1"}, {"message", "두 가지 해 줘"}, {"tools", tool_catalog()}}));
  const auto posted = service.requests_to("/api/chat/tool-results");
  // Two results but a single request: the post waits until the whole round has run.
  ASSERT_EQ(posted.size(), 1u);
  const Json expected{{"results",
                       {{{"content", "'no_such_tool_a' 은(는) 이 프로그램에 없는 도구입니다."}, {"isError", true}, {"toolUseId", "tu0"}},
                        {{"content", "'no_such_tool_b' 은(는) 이 프로그램에 없는 도구입니다."}, {"isError", true}, {"toolUseId", "tu1"}}}},
                      {"runId", "run-1"},
                      {"tools", tool_catalog()}};
  EXPECT_EQ(posted[0].body, text::dump_compact(expected));
  EXPECT_EQ(payloads(handle, "chat").back().dump(), R"({"kind":"done","data":{}})");
}

TEST_F(Chat, SessionOffRefusesEveryToolAndStillPosts) {
  // The reason given here comes back after the fixed "locked" words in each refusal below.
  app().set_session(false, "인터넷 연결이 없거나 서버에 닿지 못합니다.");
  service.script("/api/chat", round({"read_file", "list_dir"}, "run-1"));
  service.script("/api/chat/tool-results", finished());
  // The call itself succeeds: a refused tool is an error result for the assistant, not a failure
  // of the run.
  ASSERT_TRUE(handle.invoke("chat_send", {{"message", "읽어 줘"}}));

  const std::string refusal = "잠겨 있습니다. 인터넷 연결이 없거나 서버에 닿지 못합니다.";
  const auto tools = payloads(handle, "tool");
  ASSERT_EQ(tools.size(), 2u);
  for (const auto& t : tools) {
    EXPECT_EQ(t["ok"], false);
    EXPECT_EQ(t["detail"], refusal);
  }
  const auto log = app().broker.audit_tail(std::nullopt);
  ASSERT_EQ(log.size(), 2u);
  // The newest entry comes first, so list_dir, the second tool of the round, is at index 0.
  EXPECT_EQ(log[0].tool, "켈모 도구 · list_dir");
  EXPECT_EQ(log[1].tool, "켈모 도구 · read_file");
  const Json posted = Json::parse(service.requests_to("/api/chat/tool-results").at(0).body);
  EXPECT_EQ(posted["results"][0], (Json{{"content", refusal}, {"isError", true}, {"toolUseId", "tu0"}}));
  EXPECT_EQ(Json::parse(service.requests_to("/api/chat").at(0).body)["conversationId"], nullptr);
}

TEST_F(Chat, ToolEventsQuoteAtMostTheBoundOfAHugeRequest) {
  // 3 MiB, its cut falling inside a three-byte character.
  std::string huge = "/" + std::string(TOOL_QUOTE_MAX - 5, 'a');
  while (huge.size() < (3u << 20)) huge += "보고서/";
  // With M for TOOL_QUOTE_MAX, the slash and the letters fill M - 4 bytes. The ellipsis takes 3
  // bytes of the bound, leaving M - 3 for the text, which would split the first Korean character
  // after one byte. The cut therefore steps back to M - 4, and the quote is M - 1 bytes long.
  const std::string quoted = huge.substr(0, TOOL_QUOTE_MAX - 4) + "…";
  handle.sign_in_session();
  service.script("/api/chat",
                 Answer::stream({sse_block("tool_use", {{"toolUseId", "t0"}, {"name", "read_file"}, {"input", {{"path", huge}}},
                                                        {"runId", "r"}}),
                                 sse_block("tool_use", {{"toolUseId", "t1"}, {"name", huge}, {"input", Json::object()},
                                                        {"runId", "r"}}),
                                 sse_block("awaiting_tools", {{"runId", "r"}})}));
  service.script("/api/chat/tool-results", finished());
  ASSERT_TRUE(handle.invoke("chat_send", {{"message", "읽어 줘"}}));

  const auto tools = payloads(handle, "tool");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].dump(), OrderedJson({{"detail", "존재하지 않는 경로입니다."}, {"name", "read_file"}, {"ok", false},
                                          {"summary", "파일 읽기 — " + quoted}}).dump());
  const std::string unknown = "'" + quoted + "' 은(는) 이 프로그램에 없는 도구입니다.";
  EXPECT_EQ(tools[1].dump(), OrderedJson({{"detail", unknown}, {"name", quoted}, {"ok", false},
                                          {"summary", "도구 " + quoted}}).dump());
  // The service's own events are relayed whole; the results quote as the events do.
  const auto relayed = payloads(handle, "chat");
  ASSERT_GE(relayed.size(), 2u);
  // Guards against shortening at the wrong place: the bound applies to what the program writes
  // about a tool, not to what it passes on.
  EXPECT_EQ(relayed[0]["data"]["input"]["path"], huge);
  EXPECT_EQ(relayed[1]["data"]["name"], huge);
  const Json posted = Json::parse(service.requests_to("/api/chat/tool-results").at(0).body);
  EXPECT_EQ(posted["results"][1]["content"], unknown);
  const auto log = app().broker.audit_tail(std::nullopt);
  // Only the read_file request left an entry; the unknown tool has none.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, quoted);
}

TEST_F(Chat, EndsWithoutARunIdOrWithoutTools) {
  handle.sign_in_session();
  // Tool requests without a run id: none runs.
  service.script("/api/chat", Answer::stream({sse_block("tool_use", {{"toolUseId", "t"}, {"name", "read_file"}})}));
  ASSERT_TRUE(handle.invoke("chat_send", {{"conversationId", ""}, {"message", "a"}}));
  // A run id without tool requests: one round counted, nothing posted.
  service.script("/api/chat", Answer::stream({sse_block("awaiting_tools", {{"runId", "r"}})}));
  ASSERT_TRUE(handle.invoke("chat_send", {{"message", "b"}}));
  EXPECT_TRUE(handle.events_named("tool").empty());
  EXPECT_TRUE(service.requests_to("/api/chat/tool-results").empty());
  // An empty id is passed on as it is and does not become null.
  EXPECT_EQ(Json::parse(service.requests_to("/api/chat").at(0).body)["conversationId"], "");
}

TEST_F(Chat, RoundLimitStopsAnEndlessToolLoop) {
  sign_in();
  service.set_chat_mode(fake::ChatMode::ToolLoop);
  auto r = handle.invoke("chat_send", {{"conversationId", nullptr}, {"message", "계속"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  // Each looping answer asks for one tool, so posts and tool events both equal the number of
  // rounds.
  EXPECT_EQ(service.requests_to("/api/chat/tool-results").size(), MAX_TOOL_ROUNDS);
  EXPECT_EQ(handle.events_named("tool").size(), MAX_TOOL_ROUNDS);
  // OrderedJson dumps keys in the order they were added, so this also pins that the notice has
  // data before kind, the reverse of the done event in the first test.
  EXPECT_EQ(payloads(handle, "chat").back().dump(),
            R"j({"data":{"text":"\n\n(도구를 너무 여러 번 부르고 있어 여기서 멈췄습니다.)"},"kind":"notice"})j");

  // The ninth answer brings the notice even when it asks for nothing.
  service.set_chat_mode(fake::ChatMode::Demo);
  // The count at the end must cover the second run alone.
  handle.clear_events();
  // The first of the eight answers goes to /api/chat and the other seven to tool-results. Each one
  // makes x run and its result be posted, so the eighth post fetches the ninth answer, queued
  // below with no tools in it.
  for (int i = 0; i < 8; ++i) service.script(i == 0 ? "/api/chat" : "/api/chat/tool-results", round({"x"}, "r"));
  service.script("/api/chat/tool-results", round({}, "r"));
  ASSERT_TRUE(handle.invoke("chat_send", {{"message", "다시"}}));
  EXPECT_EQ(payloads(handle, "chat").back()["kind"], "notice");
  EXPECT_EQ(handle.events_named("tool").size(), MAX_TOOL_ROUNDS);
}

TEST_F(Chat, SignInErrorOnTheFirstRequestRunsAProbe) {
  // A full sign-in, so that the probe finds a session the service still accepts and reports ok,
  // although the chat request itself was answered with 401.
  sign_in();
  handle.clear_events();
  service.script("/api/chat", Answer::json(401, {{"error", "다시 로그인해 주세요."}}));
  auto r = handle.invoke("chat_send", {{"message", "a"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "다시 로그인해 주세요.");
  const auto events = handle.events();
  // Exactly two, in this order: the error reaches the chat before the probe reports on the
  // session.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "chat");
  EXPECT_EQ(events[0].payload.dump(), R"({"kind":"error","data":{"message":"다시 로그인해 주세요."}})");
  EXPECT_EQ(events[1].name, "session");
  EXPECT_EQ(events[1].payload.dump(), R"({"ok":true,"reason":"","who":null})");
}

TEST_F(Chat, NoProbeForOtherFailures) {
  handle.sign_in_session();
  // A tool-results failure that mentions sign-in answers at once.
  service.script("/api/chat", round({"x"}, "r"));
  // The text does speak of signing in, but it answers the second request of the run, and the probe
  // belongs to the first.
  service.script("/api/chat/tool-results", Answer::json(403, {{"error", "로그인이 필요합니다."}}));
  auto r = handle.invoke("chat_send", {{"message", "a"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "로그인이 필요합니다.");
  EXPECT_TRUE(handle.events_named("session").empty());

  // Nothing answers at this address, so the failure is one of connection and says nothing about
  // the sign-in.
  ASSERT_TRUE(net().set_base(closed_base()));
  auto unreachable = handle.invoke("chat_send", {{"message", "a"}});
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("서버에 닿지 못했습니다: "));
  EXPECT_TRUE(handle.events_named("session").empty());
}

TEST_F(Chat, BrokenStreamEndsTheRun) {
  Answer broken = Answer::stream({sse_block("delta", {{"text", "a"}})});
  // The stream stops after a delta and before done. Text that has already arrived does not make
  // the run a success.
  broken.cut_off = true;
  service.script("/api/chat", broken);
  auto r = handle.invoke("chat_send", {{"message", "a"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("스트림이 끊겼습니다: "));
}

TEST_F(Chat, DemoAssistantAsksForFolders) {
  sign_in();
  // No conversation id is given and chat_send returns none, so the id has to be looked up in the
  // list afterwards.
  auto r = handle.invoke("chat_send", {{"conversationId", nullptr}, {"message", "내 폴더를 보여 줘"}});
  ASSERT_TRUE(r) << r.error();
  const auto tools = payloads(handle, "tool");
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["name"], "list_allowed_folders");
  const auto chat = payloads(handle, "chat");
  EXPECT_EQ(chat.front()["kind"], "meta");
  EXPECT_EQ(chat.back()["kind"], "done");
  auto list = handle.invoke("conversations_list");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["conversations"].size(), 1u);
  auto conversation = handle.invoke("conversation_get", {{"id", (*list)["conversations"][0]["id"]}});
  ASSERT_TRUE(conversation) << conversation.error();
  // The tool round in between adds no message of its own to the conversation.
  EXPECT_EQ((*conversation)["messages"].size(), 2u);
}

}  // namespace
