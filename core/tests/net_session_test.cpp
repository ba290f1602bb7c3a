/*
 * Follows the session through sign-in, probe, sign-out and the repeating loop. A successful
 * sign-in stores the account name and the token, then probes /api/usage, and the result is kept in
 * the app and sent as one "session" event. A 401 clears the name but not the token, whereas a
 * sign-out clears both. Because of this the order of steps matters: what a probe reports depends
 * on the answers before it.
 */
#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "app/session.hpp"
#include "support/fake_service_fixture.hpp"

namespace {

using fake::Answer;
using Session = FakeServiceTest;

// The payloads are compared as whole strings, so a changed field, value or key order fails a test.
std::vector<std::string> session_payloads(const RecordingHandle& handle) {
  std::vector<std::string> out;
  for (const auto& e : handle.events_named("session")) out.push_back(e.payload.dump());
  return out;
}

TEST_F(Session, SignInStoresWhoAndTokenThenProbes) {
  // The leading space and the capitals are there to show that the name is kept as typed, neither
  // trimmed nor lowercased.
  auto r = handle.invoke("auth_login", {{"email", " Me@Example.com"}, {"password", "demo"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(net().who(), " Me@Example.com");
  EXPECT_EQ(session_payloads(handle), std::vector<std::string>{R"({"ok":true,"reason":"","who":" Me@Example.com"})"});
  EXPECT_TRUE(app().session_ok());
  // The probe already carries the new token, so the token has to be stored before the probe
  // starts.
  EXPECT_EQ(service.requests_to("/api/usage").at(0).authorization,
            fake::mask_token("Bearer " + service.issued_tokens().at(0)));

  sign_in("second@example.com");
  EXPECT_EQ(net().who(), "second@example.com");
}

TEST_F(Session, RefusedSignInLeavesTheEarlierOneUntouched) {
  sign_in();
  // The sign-in above sent an event of its own; without this the empty list below could not show
  // that a refusal sends none.
  handle.clear_events();
  auto r = handle.invoke("auth_login", {{"email", "x@example.com"}, {"password", "wrong"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "이메일 또는 비밀번호가 맞지 않습니다.");
  EXPECT_EQ(net().who(), "user@example.com");
  EXPECT_TRUE(handle.events().empty());
  ASSERT_TRUE(net().get_json("/api/usage"));
  EXPECT_EQ(service.requests().back().authorization, fake::mask_token("Bearer " + service.issued_tokens().at(0)));
}

TEST_F(Session, SignInWithoutATokenKeepsTheOlderOne) {
  // No token stored before: the probe that follows fails.
  service.script("/api/auth/login", Answer::json(200, Json::object()));
  // The sign-in itself counts as successful without a token. Its probe goes out with no
  // authorization and gets a 401.
  ASSERT_TRUE(handle.invoke("auth_login", {{"email", "a@example.com"}, {"password", "x"}}));
  // The probe's 401 clears the account name again.
  EXPECT_EQ(service.requests_to("/api/usage").at(0).authorization, "");
  EXPECT_EQ(session_payloads(handle).back(), R"({"ok":false,"reason":"로그인이 필요합니다.","who":null})");

  sign_in();
  // A token that is a number is treated as missing. The name changes to the new account, and the
  // probe succeeds with the token from the sign-in just before.
  service.script("/api/auth/login", Answer::json(200, {{"token", 5}}));
  ASSERT_TRUE(handle.invoke("auth_login", {{"email", "b@example.com"}, {"password", "x"}}));
  EXPECT_EQ(session_payloads(handle).back(), R"({"ok":true,"reason":"","who":"b@example.com"})");
}

TEST_F(Session, SignInThatReachesNothingStoresNothing) {
  ASSERT_TRUE(net().set_base(closed_base()));
  auto r = handle.invoke("auth_login", {{"email", "a@example.com"}, {"password", "demo"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("서버에 닿지 못했습니다: "));
  EXPECT_EQ(net().who(), std::nullopt);
  EXPECT_TRUE(handle.events().empty());
}

TEST_F(Session, ProbeReasons) {
  sign_in();
  // An empty payload stands for a reason whose end is not fixed, so just its beginning is checked.
  struct Case {
    Answer answer;
    std::string payload;
  };
  // Readable JSON of another shape, here an array, is enough for ok. A 401 gives a fixed reason
  // instead of the body's text. It comes last because it clears the name that the earlier cases
  // expect.
  const Case cases[] = {
      {Answer::json(200, Json::array()), R"({"ok":true,"reason":"","who":"user@example.com"})"},
      {Answer::raw(500, "text/plain", "down"),
       R"j({"ok":false,"reason":"서버 오류 (500 Internal Server Error)","who":"user@example.com"})j"},
      {Answer::raw(200, "text/plain", "not json"), ""},
      {Answer::json(401, {{"error", "다시 로그인하세요"}}), R"({"ok":false,"reason":"로그인이 필요합니다.","who":null})"},
  };
  for (const auto& c : cases) {
    service.script("/api/usage", c.answer);
    handle.clear_events();
    auto r = handle.invoke("session_check");
    ASSERT_TRUE(r);
    const auto sent = session_payloads(handle);
    ASSERT_EQ(sent.size(), 1u);
    // The command's result and the event must be the same JSON.
    EXPECT_EQ(sent[0], r->dump());
    if (c.payload.empty()) {
      EXPECT_TRUE((*r)["reason"].get<std::string>().starts_with("응답을 읽지 못했습니다: "));
    } else {
      EXPECT_EQ(r->dump(), c.payload);
    }
  }
  // After a 401 elsewhere the token still works: ok with no account name.
  EXPECT_EQ(handle.invoke("session_check")->dump(), R"({"ok":true,"reason":"","who":null})");

  ASSERT_TRUE(net().set_base(closed_base()));
  // When nothing answers, the probe gives a fixed text without the connection error. The name is
  // null because of the earlier 401, not because of this failure.
  EXPECT_EQ(handle.invoke("session_check")->dump(),
            R"({"ok":false,"reason":"인터넷 연결이 없거나 서버에 닿지 못합니다.","who":null})");
  EXPECT_EQ(app().session_reason(), "인터넷 연결이 없거나 서버에 닿지 못합니다.");
}

TEST_F(Session, SignOutForgetsTheSignInEvenWhenUnreachable) {
  sign_in();
  const std::string token = service.issued_tokens().at(0);
  ASSERT_TRUE(handle.invoke("auth_logout"));
  EXPECT_EQ(service.requests().back().path, "/api/auth/logout");
  // The token has to be still there when the sign-out request is sent, so it is forgotten
  // afterwards.
  EXPECT_EQ(service.requests().back().authorization, fake::mask_token("Bearer " + token));

  sign_in();
  // Now the sign-out request cannot be delivered. The command must still succeed, clear the name
  // and send its single event.
  service.stop();
  handle.clear_events();
  auto r = handle.invoke("auth_logout");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(net().who(), std::nullopt);
  EXPECT_FALSE(app().session_ok());
  EXPECT_EQ(session_payloads(handle), std::vector<std::string>{R"({"ok":false,"reason":"로그인이 필요합니다.","who":null})"});
  // The token is gone too: the next request carries none.
  fake::FakeService again;
  // The first service is stopped, so a new one is needed to see what the next request carries.
  ASSERT_TRUE(again.start());
  ASSERT_TRUE(net().set_base(again.base()));
  (void)net().get_json("/api/usage");
  EXPECT_EQ(again.requests().at(0).authorization, "");
}

TEST_F(Session, LoopProbesAtOnceAndAfterEachPause) {
  {
    // Leaving the block asks the thread to stop and waits for it. After that no probe is running,
    // so the events and requests can be counted without a race.
    std::jthread loop([this](std::stop_token stop) {
      run_session_loop(handle, std::chrono::milliseconds(20), stop);
    });
    // The first event comes from the probe at the start, and the next two need a pause each, so
    // three show that the loop goes on.
    ASSERT_TRUE(handle.wait_for([](const auto& events) { return events.size() >= 3; }));
  }
  const auto sent = session_payloads(handle);
  ASSERT_GE(sent.size(), 3u);
  for (const auto& s : sent) EXPECT_EQ(s, R"({"ok":false,"reason":"로그인이 필요합니다.","who":null})");
  // Each probe is one request and one event, even when it fails.
  EXPECT_EQ(service.requests_to("/api/usage").size(), sent.size());
}

// The test setting for the probe pause: whole seconds in range, else the 60-second default.
TEST(SessionProbeSetting, OnlyAWholeNumberOfSecondsInRangeShortensThePause) {
  using std::chrono::seconds;
  EXPECT_EQ(session_check_interval("2"), seconds(2));
  // 3600 is the largest accepted value: 3601 below falls back to the default, as do zero, a
  // negative number, a fraction, a unit, a leading space, a number too large to hold and a
  // variable that is not set.
  EXPECT_EQ(session_check_interval("3600"), seconds(3600));
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "0", "-1", "3601", "2s", " 2", "1.5", "abc",
                              "99999999999999999999"})
    EXPECT_EQ(session_check_interval(ignored), SESSION_CHECK_INTERVAL) << (ignored ? ignored : "(unset)");
}

}  // namespace
