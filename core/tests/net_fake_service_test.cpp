// The local assistant service itself: what the demo answers, what its request
// log keeps, and encoded answers that must reach the client byte for byte.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_service.hpp"

namespace {

using fake::Answer;
using fake::Json;
using fake::Piece;

// The count is of units, not bytes: a Korean syllable takes three bytes, so repeat("가", 500) is
// 1500 bytes long. Zero times, or an empty unit, gives an empty string.
std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The event blocks of a stream as (name, data) pairs.
std::vector<std::pair<std::string, Json>> events_of(const std::string& stream) {
  std::vector<std::pair<std::string, Json>> out;
  size_t from = 0;
  // Text after the last blank line is left out, so a stream that stops inside a block yields just
  // the blocks before it.
  for (size_t end; (end = stream.find("\n\n", from)) != std::string::npos; from = end + 2) {
    const std::string block = stream.substr(from, end - from);
    // Each block must open with "event: " and carry a data line right after the name. In "event:
    // delta\ndata: {}" the line break is found at index 12, so the name is the 12 - 7 = 5
    // characters from index 7.
    const size_t data = block.find("\ndata: ");
    out.emplace_back(block.substr(std::string_view("event: ").size(), data - std::string_view("event: ").size()),
                     Json::parse(block.substr(data + std::string_view("\ndata: ").size())));
  }
  return out;
}

Json data_of(const std::vector<std::pair<std::string, Json>>& events, std::string_view name) {
  for (const auto& [event, data] : events)
    if (event == name) return data;
  // A missing event comes back as JSON null, on which value() throws, so a test that reads an id
  // from it stops there instead of going on with an empty one.
  return nullptr;
}

// The service on loopback and a plain HTTP client for it.
struct Served : ::testing::Test {
  fake::FakeService service;
  std::unique_ptr<httplib::Client> client;

  void SetUp() override {
    // The port is read after start() has succeeded, and a failure here keeps the test body from
    // running without a client.
    ASSERT_TRUE(service.start());
    client = std::make_unique<httplib::Client>("127.0.0.1", service.port());
  }

  httplib::Result post(const std::string& path, const Json& body, const httplib::Headers& headers = {}) {
    return client->Post(path.c_str(), headers, body.dump(), "application/json");
  }

  // Signs in with the default password; the token, empty when refused.
  std::string sign_in(const std::string& password = "demo") {
    const auto res = post("/api/auth/login", {{"email", "me@example.com"}, {"password", password}});
    // No reply at all and a refusal both end in the empty token, so a test checks for it before
    // building a header.
    if (!res || res->status != 200) return "";
    return Json::parse(res->body).value("token", "");
  }

  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
};

using FakeDemo = Served;
using FakeLog = Served;
using FakeAnswers = Served;

TEST_F(FakeDemo, ToolResultsAreCutAtACharacterBoundary) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  // The kept texts put the limit at 1500 bytes. 500 three-byte characters fill it exactly. "a" and
  // 499 of them make 1498, and one more would reach 1501; "a" and 374 four-byte characters make
  // 1497, and one more would again reach 1501. A character that does not fit whole is dropped
  // whole, and a short text passes unchanged.
  const struct {
    std::string content;
    std::string kept;
  } cases[] = {
      {repeat("가", 1000), repeat("가", 500)},            // the limit falls between two characters
      {"a" + repeat("가", 1000), "a" + repeat("가", 499)},  // ... two bytes into one
      {"ab" + repeat("가", 1000), "ab" + repeat("가", 499)},  // ... one byte into one
      {"a" + repeat("😀", 400), "a" + repeat("😀", 374)},  // four-byte characters
      {"짧은 결과", "짧은 결과"},
  };
  for (const auto& c : cases) {
    // Each case opens its own chat, because the turn that waits for a tool hands out the run id
    // and the conversation id the next two requests need.
    const auto chat = post("/api/chat", {{"message", "폴더 보여 줘"}}, bearer(token));
    ASSERT_TRUE(chat && chat->status == 200);
    const auto asked = events_of(chat->body);
    const std::string run = data_of(asked, "awaiting_tools").value("runId", "");
    const std::string conversation = data_of(asked, "meta").value("conversationId", "");

    const Json results = Json::array({{{"toolUseId", "tu-1"}, {"content", c.content}}});
    const auto answer = post("/api/chat/tool-results", {{"runId", run}, {"results", results}}, bearer(token));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string reply = "도구 결과입니다:\n" + c.kept + "\n";
    EXPECT_EQ(data_of(events_of(answer->body), "delta"), Json({{"text", reply}}));

    // The conversation is read back because the stored message has to be cut exactly like the
    // streamed one.
    const auto stored = client->Get(("/api/conversations/" + conversation).c_str(), bearer(token));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;
    EXPECT_EQ(Json::parse(stored->body)["messages"].back(), Json({{"role", "assistant"}, {"content", reply}}));
  }
}

TEST_F(FakeLog, KeepsOnlyTheLatestRequests) {
  // Five more than fit: the paths run from 0 to REQUESTS_KEPT + 4, and dropping the five oldest
  // leaves "/r/5" in front.
  const size_t sent = fake::FakeService::REQUESTS_KEPT + 5;
  for (size_t i = 0; i < sent; ++i) ASSERT_TRUE(client->Get(("/r/" + std::to_string(i)).c_str()));
  // Reading the log from the object adds no entry to it, unlike the listing over HTTP further
  // down.
  const auto kept = service.requests();
  ASSERT_EQ(kept.size(), fake::FakeService::REQUESTS_KEPT);
  EXPECT_EQ(kept.front().path, "/r/5");
  EXPECT_EQ(kept.back().path, "/r/" + std::to_string(sent - 1));

  // The listing's own request takes the oldest place, and is left out of the list.
  const auto listed = client->Get("/_fake/requests");
  ASSERT_TRUE(listed);
  const Json list = Json::parse(listed->body);
  ASSERT_EQ(list.size(), fake::FakeService::REQUESTS_KEPT - 1);
  EXPECT_EQ(list.front()["path"], "/r/6");
}

TEST_F(FakeLog, MasksTokensAndPasswordsButTellsTokensApart) {
  const std::string password = "s3cret-pw";
  service.set_password(password);
  // The same password twice gives two different tokens, which the masked log still has to keep
  // apart.
  const std::string first = sign_in(password);
  const std::string second = sign_in(password);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  ASSERT_TRUE(client->Get("/api/usage", bearer(first)));
  ASSERT_TRUE(client->Get("/api/usage", bearer(second)));
  // With a scheme other than Bearer the log must keep the scheme word too and mask what follows
  // it.
  ASSERT_TRUE(client->Get("/api/usage", {{"Authorization", "Basic dXNlcjpwYXNz"}}));
  // A sign-in body that is not JSON, with the password in it all the same.
  ASSERT_TRUE(client->Post("/api/auth/login", R"({"email":"me@example.com","password":")" + password,
                           "application/json"));

  const auto sign_ins = service.requests_to("/api/auth/login");
  ASSERT_EQ(sign_ins.size(), 3u);
  // In a JSON body just the password value is replaced. A body that cannot be parsed is replaced
  // whole, since nothing marks where the password sits in it.
  EXPECT_EQ(sign_ins[0].body, R"({"email":"me@example.com","password":"***"})");
  EXPECT_EQ(sign_ins[2].body, "***");

  const auto usage = service.requests_to("/api/usage");
  ASSERT_EQ(usage.size(), 3u);
  // Masking leaves the scheme word alone, so masking the whole header equals masking the token and
  // putting "Bearer " in front. Tests that compare a logged header with an issued token depend on
  // this.
  EXPECT_EQ(usage[0].authorization, fake::mask_token("Bearer " + first));
  EXPECT_EQ(usage[0].authorization, "Bearer " + fake::mask_token(first));
  EXPECT_EQ(usage[1].authorization, fake::mask_token("Bearer " + second));
  EXPECT_NE(usage[0].authorization, usage[1].authorization);
  EXPECT_EQ(usage[2].authorization, "Basic " + fake::mask_token("dXNlcjpwYXNz"));
  // Exactly eight characters follow the three stars, for the Bearer tokens and the Basic value
  // alike.
  for (const auto& r : usage) EXPECT_EQ(r.authorization.size(), r.authorization.find("***") + 3 + 8) << r.authorization;
  EXPECT_EQ(fake::mask_token(""), "");

  const auto listed = client->Get("/_fake/requests");
  ASSERT_TRUE(listed);
  // The listing is searched as raw text, so a secret left in a field the checks above do not look
  // at would be found as well.
  for (const std::string& secret : {first, second, password, std::string("dXNlcjpwYXNz")})
    EXPECT_EQ(listed->body.find(secret), std::string::npos) << secret;
  // Tests can still get the full tokens from the object itself, in the order they were issued.
  EXPECT_EQ(service.issued_tokens(), (std::vector<std::string>{first, second}));
}

// A gzip answer as sent: whole, or in paused pieces (which httplib would
// otherwise send chunked and compress again).
Answer gzipped(std::string content_type, std::string body, bool in_pieces) {
  Answer answer;
  answer.content_type = std::move(content_type);
  // Retry-After goes along to show that a header unrelated to the encoding survives too.
  answer.headers = {{"Content-Encoding", "gzip"}, {"Retry-After", "7"}};
  if (!in_pieces) {
    answer.pieces = {Piece{std::move(body)}};
    return answer;
  }
  // The split falls at whatever byte is in the middle of the compressed data; with an odd size the
  // second piece gets the extra byte.
  const size_t half = body.size() / 2;
  answer.pieces = {Piece{body.substr(0, half), std::chrono::milliseconds(20)},
                   Piece{body.substr(half), std::chrono::milliseconds(20)}};
  return answer;
}

TEST_F(FakeAnswers, EncodedBodiesGoOutAsGiven) {
  // One unit is five three-byte characters and a space, 16 bytes, so the text has 80,011 bytes and
  // must pack into fewer than 8,001.
  const std::string text = R"({"text":")" + repeat("안녕하세요 ", 5000) + R"("})";
  const std::string packed = fake::gzip(text);
  ASSERT_LT(packed.size(), text.size() / 10);
  // The client asks for every encoding httplib would apply on its own.
  client->set_decompress(false);
  const httplib::Headers accept = {{"Accept-Encoding", "gzip, deflate, br"}};
  for (const char* type : {"application/json", "text/event-stream", "text/plain"}) {
    for (const bool in_pieces : {false, true}) {
      // The answer is scripted anew in each round because a scripted answer serves one request.
      service.script("/api/usage", gzipped(type, packed, in_pieces));
      const auto res = client->Get("/api/usage", accept);
      ASSERT_TRUE(res) << type << in_pieces;
      // The undecoded bytes are compared because a second compression would change them, and the
      // header count below shows that no second encoding is announced.
      EXPECT_EQ(res->body, packed) << type << in_pieces;
      EXPECT_EQ(res->get_header_value_count("Content-Encoding"), 1u);
      EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
      EXPECT_EQ(res->get_header_value("Retry-After"), "7");
    }
  }
  // Decoded once, it is the text again.
  client->set_decompress(true);
  service.script("/api/usage", gzipped("application/json", packed, true));
  const auto decoded = client->Get("/api/usage", accept);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->body, text);
}

TEST_F(FakeAnswers, AnEncodedBodyCanBeCut) {
  Answer cut = gzipped("application/json", fake::gzip("{}"), false);
  cut.cut_off = true;
  service.script("/api/usage", cut);
  // With decoding off, the failure has to come from the broken transfer and not from inflating
  // half a body.
  client->set_decompress(false);
  EXPECT_FALSE(client->Get("/api/usage"));
}

TEST_F(FakeAnswers, ScriptedOverHttpWithHeaders) {
  // The header values may be strings or numbers; the number 3 must arrive as the text "3".
  const Json script = {{"path", "/api/usage"},
                       {"contentType", "application/json"},
                       {"chunks", {R"({"a":1})"}},
                       {"headers", {{"Retry-After", "7"}, {"X-Count", 3}}}};
  ASSERT_EQ(post("/_fake/script", script)->status, 200);
  const auto res = client->Get("/api/usage");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"a":1})");
  EXPECT_EQ(res->get_header_value("Retry-After"), "7");
  EXPECT_EQ(res->get_header_value("X-Count"), "3");
  // The inner braces build a one-element array instead of an object of names and values, and such
  // headers are refused.
  EXPECT_EQ(post("/_fake/script", {{"path", "/x"}, {"headers", {"Retry-After"}}})->status, 400);
}

TEST(FakeGzip, RepeatedTextsInflateToEveryCopy) {
  // Zero copies and a million copies of nothing must both give a stream that inflates to an empty
  // text. The two large cases come to 500,015 and 210,003 bytes.
  const struct {
    std::string unit;
    size_t times;
  } cases[] = {
      {"a", 0},
      {"", 1'000'000},
      {"data: 안녕\n", 1},
      {"abcde", 100'003},                      // copies past one internal run, and a part run
      {std::string(70'000, 'x') + "y", 3},  // a unit longer than a run
  };
  fake::FakeService service;
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  for (const auto& c : cases) {
    // The full text is built here just for the comparison. httplib decodes by default, so the body
    // it returns is already inflated.
    const std::string whole = repeat(c.unit, c.times);
    Answer answer = Answer::raw(200, "text/plain", fake::gzip_repeated(c.unit, c.times));
    answer.headers = {{"Content-Encoding", "gzip"}};
    service.script("/t", answer);
    const auto res = client.Get("/t");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, whole) << c.unit.size() << "x" << c.times;
  }
}

}  // namespace
