/*
 * Sends commands and direct net() calls to a local fake service and checks both sides: the
 * headers, token and path that arrive there, and the JSON or single error text that comes back.
 * The FakeServiceTest fixture supplies the service, the command handle and the net object. A
 * scripted answer serves one request for its path, in the order added; after that the service
 * gives its own answer again. A sign-in makes two requests, the login and a probe of /api/usage,
 * which the request counts and positions have to allow for.
 */
#include <gtest/gtest.h>

#include "support/fake_service_fixture.hpp"

namespace {

using fake::Answer;
using Requests = FakeServiceTest;

TEST_F(Requests, EveryRequestCarriesAgentGzipCookieAndToken) {
  sign_in();
  ASSERT_TRUE(handle.invoke("usage_get"));
  ASSERT_TRUE(handle.invoke("conversations_list"));
  const auto login = service.requests_to("/api/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].authorization, "");
  EXPECT_EQ(login[0].body, R"({"email":"user@example.com","password":"***"})");  // the log keeps no password
  for (const auto& r : service.requests()) {
    EXPECT_EQ(r.user_agent, "VarnoKelmoDesktop/0.1");
    EXPECT_NE(r.accept_encoding.find("gzip"), std::string::npos);
    // The login goes out before a token exists, so it is left out of the token and cookie checks.
    if (r.path == "/api/auth/login") continue;
    EXPECT_EQ(r.authorization, fake::mask_token("Bearer " + service.issued_tokens().at(0))) << r.path;
    EXPECT_TRUE(r.cookie.starts_with("kelmo_sid=")) << r.path;
  }
}

TEST_F(Requests, AnswersPassThroughWithSortedKeys) {
  sign_in();
  // The keys arrive unsorted at both levels and must come back sorted, while the array keeps its
  // order and null stays. Unknown fields such as "extra" are passed on.
  service.script("/api/usage", Answer::json(200, Json::parse(R"({"z":{"b":[1,{"d":1,"c":2}],"a":null},"extra":"kept"})")));
  auto usage = handle.invoke("usage_get");
  ASSERT_TRUE(usage) << usage.error();
  EXPECT_EQ(usage->dump(), R"({"extra":"kept","z":{"a":null,"b":[1,{"c":2,"d":1}]}})");
  // When a key appears twice the last value wins, so the answer is 2.
  service.script("/api/usage", Answer::raw(200, "application/json", R"({"a":1,"a":2})"));
  EXPECT_EQ(handle.invoke("usage_get")->dump(), R"({"a":2})");
}

TEST_F(Requests, Status401ClearsWhoButKeepsTheToken) {
  sign_in();
  service.script("/api/conversations", Answer::json(401, {{"error", "세션이 끝났습니다."}}));
  auto r = handle.invoke("conversations_list");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "세션이 끝났습니다.");
  EXPECT_EQ(net().who(), std::nullopt);
  // The scripted 401 is used up, so this request gets the service's own answer. It succeeds
  // because the 401 removed just the account name and the old token is still sent.
  ASSERT_TRUE(handle.invoke("conversations_list"));
  EXPECT_EQ(service.requests_to("/api/conversations").back().authorization,
            fake::mask_token("Bearer " + service.issued_tokens().at(0)));
}

TEST_F(Requests, FailedStatusesBecomeOneErrorText) {
  struct Case {
    Answer answer;
    std::string expected;
  };
  // The body's "error" is used whenever it is a string, even an empty one, which gives an empty
  // error text. A number, a missing field, an array or a body that is not JSON falls back to the
  // status code and its phrase. A redirect is not followed and counts as a failure.
  const Case cases[] = {
      {Answer::raw(500, "text/html", "<html><body>oops</body></html>"), "서버 오류 (500 Internal Server Error)"},
      {Answer::json(403, {{"error", 7}}), "서버 오류 (403 Forbidden)"},
      {Answer::json(403, {{"error", ""}}), ""},
      {Answer::json(429, Json::array({"error"})), "서버 오류 (429 Too Many Requests)"},
      {Answer::json(404, {{"message", "no"}}), "서버 오류 (404 Not Found)"},
      {Answer::raw(599, "application/json", R"({"error":"한도 초과"})"), "한도 초과"},
      {Answer::raw(418, "text/plain", "\xff\xfe"), "서버 오류 (418 I'm a teapot)"},
      {Answer::raw(302, "text/plain", ""), "서버 오류 (302 Found)"},
  };
  for (const auto& c : cases) {
    service.script("/api/usage", c.answer);
    auto r = net().get_json("/api/usage");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST_F(Requests, EmptySuccessBodiesAreUnreadable) {
  // The three answers are queued and taken one per round. 204 counts as success, but its missing
  // body is as unreadable as an empty 200 or a JSON text that breaks off.
  service.script("/api/usage", Answer::raw(200, "application/json", ""));
  service.script("/api/usage", Answer::raw(204, "application/json", ""));
  service.script("/api/usage", Answer::raw(200, "application/json", "{\"a\":"));
  for (int i = 0; i < 3; ++i) {
    auto r = net().get_json("/api/usage");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("응답을 읽지 못했습니다: ")) << r.error();
  }
  // A bare number with spaces around it is a complete JSON value, so the answer need not be an
  // object.
  service.script("/api/usage", Answer::raw(200, "application/json", " 42 "));
  EXPECT_EQ(net().get_json("/api/usage"), Json(42));
}

TEST_F(Requests, ConversationIdIsCheckedBeforeAnyRequest) {
  sign_in();
  // The id becomes part of the request path, so separators, dots, spaces, a query mark and letters
  // outside ASCII are refused.
  for (const char* bad : {"a/b", "a.b", "a b", "대화", "../usage", "a?b"}) {
    auto r = handle.invoke("conversation_get", {{"id", bad}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "대화 id 형식이 아닙니다.");
  }
  // The count is still that of the sign-in, which proves that none of the six ids led to a
  // request.
  EXPECT_EQ(service.requests().size(), 2u);  // sign-in and its probe

  service.script("/api/conversations/Ab-09", Answer::json(200, {{"messages", Json::array()}}));
  auto ok = handle.invoke("conversation_get", {{"id", "Ab-09"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(), R"({"messages":[]})");
  // An empty id passes the format check and is sent. The request goes to the path with nothing
  // after the last slash, and the command fails on the answer.
  auto empty = handle.invoke("conversation_get", {{"id", ""}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(service.requests().back().path, "/api/conversations/");
}

TEST_F(Requests, UnreachableServiceAndBadAddress) {
  ASSERT_TRUE(net().set_base(closed_base()));
  auto r = net().get_json("/api/usage");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("서버에 닿지 못했습니다: ")) << r.error();
  // Something has to follow the fixed prefix, so that the user sees a cause.
  EXPECT_GT(r.error().size(), std::string("서버에 닿지 못했습니다: ").size());

  // set_base() accepts this address, and the error appears with the first request.
  ASSERT_TRUE(net().set_base("https://host with space"));
  auto bad = net().get_json("/api/usage");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("서버에 닿지 못했습니다: ")) << bad.error();
}

TEST_F(Requests, RequestDeadlineBeforeTheHeadIsUnreachable) {
  // The second value, 300 ms, is the one that ends this request; the head would come after five
  // seconds.
  use_deadlines({std::chrono::seconds(5), std::chrono::milliseconds(300)});
  Answer slow = Answer::json(200, Json::object());
  slow.pause_before_head = std::chrono::seconds(5);
  service.script("/api/usage", slow);
  auto r = net().get_json("/api/usage");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("서버에 닿지 못했습니다: ")) << r.error();
}

TEST_F(Requests, TheTokenAppearsInNoErrorText) {
  sign_in();
  const std::string token = service.issued_tokens().at(0);
  std::vector<std::string> texts;
  // A 401 does not remove the token, so the requests after it still carry one that could leak into
  // their errors.
  service.script("/api/usage", Answer::json(401, {{"error", "x"}}));
  texts.push_back(net().get_json("/api/usage").error());
  service.script("/api/usage", Answer::raw(500, "text/plain", "nope"));
  texts.push_back(net().get_json("/api/usage").error());
  // With the service stopped, both the plain and the streaming request fail on the connection,
  // where the text comes from another source than an answer.
  service.stop();
  texts.push_back(net().get_json("/api/usage").error());
  texts.push_back(net().post_stream(handle, "/api/chat", Json::object()).error());
  for (const auto& t : texts) EXPECT_EQ(t.find(token), std::string::npos) << t;
  for (const auto& e : handle.events()) EXPECT_EQ(e.payload.dump().find(token), std::string::npos);
}

}  // namespace
