// A broken or hostile service: answers too large to hold, bytes that are not
// text, tokens that are not header values, probes that outlive their address.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "net/answer_limits.hpp"
#include "support/fake_service_fixture.hpp"
#include "text/unicode.hpp"

namespace {

using fake::Answer;
using fake::Piece;
using fake::sse_block;
using Hostile = FakeServiceTest;

// The peak resident size of the whole test process, in MiB.
long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports this value in KiB. A peak never goes down, so the difference of two readings
  // counts just the memory used beyond the highest point reached before the first.
  return usage.ru_maxrss / 1024;
}

// This leaves room above the 16 MiB and 4 MiB limits on answers, yet stays below 128 MiB, so
// holding one of the big inflated bodies whole would exceed it.
constexpr long kGrowthLimitMib = 100;

// `times` copies of `unit`, sent as repeated pieces (never built whole here).
Answer repeated(int status, std::string content_type, std::string head, std::string unit, std::size_t times) {
  Answer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  // The head is sent once and the unit `times` times, as the third member of a piece is its repeat
  // count.
  answer.pieces = {Piece{std::move(head)}, Piece{std::move(unit), {}, times}};
  return answer;
}

// The same bytes gzip-encoded: about a thousandth of their size on the wire.
Answer gzipped(int status, std::string content_type, const std::string& unit, std::size_t times) {
  Answer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.headers = {{"Content-Encoding", "gzip"}};
  answer.pieces = {Piece{fake::gzip_repeated(unit, times)}};
  return answer;
}

// Spaces are legal before a JSON value, so a body made of them gives a parser no syntax error to
// stop at, and size alone has to end the reading.
const std::string kUnit(64 * 1024, ' ');
constexpr std::size_t k128MiB = 128 * 16;  // units of 64 KiB: more than the growth limit

}  // namespace

TEST_F(Hostile, JsonAnswersStopAtTheirLimitWhateverTheyInflateTo) {
  sign_in();
  // The baseline is taken after the sign-in, so what that needs is not counted as growth.
  const long before = peak_rss_mib();
  // The plain 200 answer is 400 units of 64 KiB, or 25 MiB, and fails on the same 16 MiB limit as
  // the one that inflates to 128 MiB. With an error status, a body that gives no JSON leaves the
  // status line as the text, while the small 503 body at the end still supplies its own.
  const struct {
    Answer answer;
    std::string expected;
  } cases[] = {
      {gzipped(200, "application/json", kUnit, k128MiB), "응답을 읽지 못했습니다: 응답이 16 MiB 를 넘습니다"},
      {gzipped(500, "application/json", kUnit, k128MiB), "서버 오류 (500 Internal Server Error)"},
      {repeated(200, "application/json", "[", kUnit, 400), "응답을 읽지 못했습니다: 응답이 16 MiB 를 넘습니다"},
      // An error body is read only as far as an error needs: cut there, it is no JSON.
      {repeated(503, "application/json", R"({"error":"점검 중입니다.","pad":")", std::string(64 * 1024, 'x'), 4),
       "서버 오류 (503 Service Unavailable)"},
      {Answer::json(503, {{"error", "점검 중입니다."}}), "점검 중입니다."},
  };
  for (const auto& c : cases) {
    service.script("/api/usage", c.answer);
    const auto usage = handle.invoke("usage_get");
    ASSERT_FALSE(usage);
    EXPECT_EQ(usage.error(), c.expected);
  }
  // One reading after the loop covers the five answers, since the peak keeps the highest of them.
  EXPECT_LT(peak_rss_mib() - before, kGrowthLimitMib);
}

TEST_F(Hostile, AnEventWithoutEndBreaksTheStreamAtItsLimit) {
  const long before = peak_rss_mib();
  const std::string reason = "스트림이 끊겼습니다: 이벤트의 끝 없이 4 MiB 를 넘었습니다";
  // Neither body has a line break after the start of its data, so the event never ends. The plain
  // one is 200 MiB long; the packed one inflates to a little over 128 MiB.
  const Answer plain = repeated(200, "text/event-stream", "event: delta\ndata: ", std::string(64 * 1024, 'a'), 3200);
  const Answer packed = gzipped(200, "text/event-stream", "data: " + std::string(64 * 1024, 'a'), k128MiB);
  for (const Answer& answer : {plain, packed}) {
    // Scripted answers for one path are used in the order they were added: the warm-up gets the
    // delta and the second call the endless event.
    service.script("/api/chat", Answer::stream({sse_block("delta", {{"text", "앞"}})}));
    service.script("/api/chat", answer);
    handle.clear_events();
    ASSERT_TRUE(net().post_stream(handle, "/api/chat", {{"message", "warm"}}));
    const auto turn = net().post_stream(handle, "/api/chat", {{"message", "hi"}});
    ASSERT_FALSE(turn);
    // The packed answer is tiny on the wire, so getting the same reason for both shows that the
    // limit counts inflated bytes.
    EXPECT_EQ(turn.error(), reason);
    EXPECT_EQ(handle.events_named("chat").size(), 1u);  // the warm-up's delta alone
  }
  // Blocks that do end pass however many arrive.
  Answer many;
  // The 10,000 blocks add up to more than 10 million bytes, well over 4 MiB, and still pass,
  // because the limit applies to one unfinished event and not to the whole stream.
  many.pieces = {Piece{sse_block("delta", {{"text", std::string(1000, 'b')}}), {}, 10'000}};
  service.script("/api/chat", many);
  handle.clear_events();
  ASSERT_TRUE(net().post_stream(handle, "/api/chat", {{"message", "many"}}));
  EXPECT_EQ(handle.events_named("chat").size(), 10'000u);
  EXPECT_LT(peak_rss_mib() - before, kGrowthLimitMib);
}

TEST_F(Hostile, OnlyThirtyTwoToolRequestsOfOneAnswerRun) {
  handle.sign_in_session();
  std::vector<std::string> blocks;
  // The requests get the ids t0 to t99, so that the order of the results can be checked against
  // them.
  for (int i = 0; i < 100; ++i)
    blocks.push_back(sse_block("tool_use", {{"toolUseId", "t" + std::to_string(i)}, {"name", "list_allowed_folders"},
                                            {"input", Json::object()}, {"runId", "run-1"}}));
  blocks.push_back(sse_block("awaiting_tools", {{"runId", "run-1"}}));
  service.script("/api/chat", Answer::stream(blocks));
  service.script("/api/chat/tool-results", Answer::stream({sse_block("done", Json::object())}));

  const auto sent = handle.invoke("chat_send", {{"conversationId", nullptr}, {"message", "많이"}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(handle.events_named("tool").size(), TOOL_REQUESTS_MAX);
  const auto posted = service.requests_to("/api/chat/tool-results");
  // The results go back in one request. Those that were not run are in it too, so each of the 100
  // ids gets an answer in its original place.
  ASSERT_EQ(posted.size(), 1u);
  const Json results = Json::parse(posted[0].body)["results"];
  ASSERT_EQ(results.size(), 100u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["toolUseId"], "t" + std::to_string(i));
    // Indexes start at 0, so with a maximum of 32 the request t31 is the last to run and t32 the
    // first to be skipped.
    const bool skipped = i >= TOOL_REQUESTS_MAX;
    EXPECT_EQ(results[i]["isError"], skipped) << i;
    if (skipped) {
      EXPECT_EQ(results[i]["content"], "한 번에 부를 수 있는 도구는 32개까지라 실행하지 않았습니다.");
    }
  }
}

TEST_F(Hostile, BytesThatAreNotTextNeverReachAnErrorText) {
  // 0xFF and 0xFE occur nowhere in UTF-8, and 0xC3 needs a continuation byte that "(" is not.
  // Quoting any of them in an error would make that text invalid, so the expected message gives
  // just the byte position.
  const std::string bad = "\xFF\xFE{\"a\":\xC3(";
  // 1e400 is correct JSON but too large for a double, so the parser reports a range error by
  // number instead of a syntax error. In the third case each bad byte inside the error string
  // becomes one U+FFFD.
  const struct {
    Answer answer;
    std::string expected;
  } cases[] = {
      {Answer::raw(200, "application/json", bad), "응답을 읽지 못했습니다: JSON 형식이 아닙니다(바이트 1)"},
      {Answer::raw(200, "application/json", "{\"n\":1e400}"), "응답을 읽지 못했습니다: JSON 값을 읽지 못했습니다(오류 406)"},
      {Answer::raw(500, "application/json", "{\"error\":\"\xFF\xFE\"}"), "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    service.script("/api/usage", c.answer);
    const auto usage = handle.invoke("usage_get");
    ASSERT_FALSE(usage);
    EXPECT_EQ(usage.error(), c.expected);
  }
  // The same answer to a probe becomes the session reason, and the gate's text.
  service.script("/api/usage", Answer::raw(200, "application/json", bad));
  const auto status = handle.invoke("session_check");
  // The command itself succeeds although the probe failed; the failure is carried in the reason.
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["reason"], "응답을 읽지 못했습니다: JSON 형식이 아닙니다(바이트 1)");
  // The failed probe left the session not ok, so this file command is refused with an error text,
  // which has to be valid UTF-8 as well.
  const auto gated = handle.invoke("fs_list", {{"path", "/"}});
  ASSERT_FALSE(gated);
  EXPECT_TRUE(text::is_valid_utf8(gated.error()));
}

TEST_F(Hostile, ATokenThatIsNoHeaderValueIsNotStored) {
  sign_in();
  const std::string good = service.issued_tokens().at(0);
  // A line break in a token could start a header of its own. Tab and 0x7F are refused as control
  // characters too, and an empty token has its own message.
  const struct {
    Json token;
    std::string expected;
  } cases[] = {
      {"abc\r\nX-Injected: yes", "응답을 읽지 못했습니다: 토큰에 제어 문자가 있습니다"},
      {"abc\tdef", "응답을 읽지 못했습니다: 토큰에 제어 문자가 있습니다"},
      {"abc\x7F", "응답을 읽지 못했습니다: 토큰에 제어 문자가 있습니다"},
      {"", "응답을 읽지 못했습니다: 토큰이 비어 있습니다"},
  };
  for (const auto& c : cases) {
    service.script("/api/auth/login", Answer::json(200, {{"token", c.token}}));
    const auto login = handle.invoke("auth_login", {{"email", "other@example.com"}, {"password", "demo"}});
    // The sign-in fails even though the status was 200, because the token is checked before the
    // name or the token is stored.
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(), c.expected);
    EXPECT_EQ(net().who(), "user@example.com");  // nothing of the answer was stored
  }
  // The token from the first sign-in must still be the one that is sent.
  ASSERT_TRUE(handle.invoke("usage_get"));
  EXPECT_EQ(service.requests_to("/api/usage").back().authorization, fake::mask_token("Bearer " + good));
}

TEST_F(Hostile, AProbeOfAnAddressNoLongerInUseIsDropped) {
  fake::FakeService second;
  ASSERT_TRUE(second.start());
  // The old address answers its probe late, and with a failure.
  service.script("/api/usage", [] {
    Answer late = Answer::json(401, {{"error", "로그인이 필요합니다."}});
    // The pause has to outlast the address change and the sign-in below, so that the 401 arrives
    // after them.
    late.pause_before_head = std::chrono::milliseconds(1500);
    return late;
  }());
  auto probe = std::async(std::launch::async, [&] { return handle.invoke("session_check"); });
  // Waiting until the first service has logged the probe makes sure it went to the old address
  // before that is replaced.
  ASSERT_TRUE(handle.wait_for([&](const auto&) { return !service.requests_to("/api/usage").empty(); }));

  ASSERT_TRUE(handle.invoke("server_set_base", {{"url", second.base()}}));
  ASSERT_TRUE(handle.invoke("auth_login", {{"email", "user@example.com"}, {"password", "demo"}}));
  EXPECT_TRUE(app().session_ok());
  const std::size_t events_after_sign_in = handle.events_named("session").size();

  // The late probe still returns normally, but its 401 may not clear the name, turn the session
  // off or send an event.
  ASSERT_TRUE(probe.get());
  EXPECT_TRUE(app().session_ok());
  EXPECT_EQ(net().who(), "user@example.com");
  EXPECT_EQ(handle.events_named("session").size(), events_after_sign_in);
  // The next probe asks the new address.
  const auto next = handle.invoke("session_check");
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["ok"], true);
  // One request is the probe after the sign-in and the other is the check just made; the dropped
  // probe was not repeated here.
  EXPECT_EQ(second.requests_to("/api/usage").size(), 2u);
}
