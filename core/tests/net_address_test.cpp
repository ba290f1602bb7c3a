/*
 * Tests the rule for server addresses, the status phrases and the limits of the JSON body parser
 * as plain functions, then the address commands against a fake service. The address rule returns
 * either the cleaned address or one fixed refusal text, and server_set_base shows the same text.
 * The command tests depend on the cleaned form, since it decides whether a new address equals the
 * current one and the sign-in may stay.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/address_rule.hpp"
#include "net/json_body.hpp"
#include "net/status_text.hpp"
#include "support/fake_service_fixture.hpp"

namespace {

struct AddressCase {
  const char* input;
  const char* stored;  // nullptr: refused
};

TEST(AddressRule, AcceptsHttpsAndLoopbackHttpOnly) {
  const AddressCase cases[] = {
      {" \t https://api.example.com/// \u3000", "https://api.example.com"},
      {"https://api.example.com/v1/", "https://api.example.com/v1"},
      {"https://host with space", "https://host with space"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:8787", "http://localhost:8787"},
      {"http://127.0.0.1:8787/api/", "http://127.0.0.1:8787/api"},
      {"http://127.0.0.1/", "http://127.0.0.1"},
      {"", nullptr},
      {"   ", nullptr},
      {"///", nullptr},
      {"https://", nullptr},
      {"http://localhostx", nullptr},
      {"http://localhost.evil.com", nullptr},
      {"http://127.0.0.12", nullptr},
      {"http://localhost:80@evil.com", nullptr},
      {"http://localhost:", nullptr},
      {"http://localhost:80x", nullptr},
      {"http://example.com", nullptr},
      {"HTTPS://example.com", nullptr},
      {"http://LOCALHOST", nullptr},
      {"ftp://example.com", nullptr},
      {"example.com", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = normalise_server_address(c.input);
    if (c.stored) {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(*r, c.stored) << c.input;
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), "https 주소만 씁니다(개발용 localhost 는 예외).") << c.input;
    }
  }
}

TEST(StatusText, RegisteredPhrasesElseUnknown) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(413), "413 Payload Too Large");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(502), "502 Bad Gateway");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // Every code of the registered ranges has a phrase; the gaps have none.
  for (long code = 300; code < 600; ++code) {
    const bool registered = (code >= 300 && code <= 305) || code == 307 || code == 308 || (code >= 400 && code <= 418) ||
                            (code >= 421 && code <= 426) || code == 428 || code == 429 || code == 431 || code == 451 ||
                            (code >= 500 && code <= 508) || code == 510 || code == 511;
    // Checks both directions at once: 308 must have a phrase, and 306 must end in the unknown
    // text.
    EXPECT_EQ(status_text(code).ends_with("<unknown status code>"), !registered) << code;
  }
}

TEST(JsonBody, SortsKeysKeepsLastRepeatAndBoundsDepth) {
  auto v = parse_json_body(R"({"b":1,"a":{"z":true,"y":null},"b":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(text::dump_compact(text::to_ordered(*v)), R"({"a":{"y":null,"z":true},"b":2})");
  EXPECT_FALSE(parse_json_body(""));
  // 1e400 is valid by the grammar but too large for a double, so it is refused instead of becoming
  // infinity.
  EXPECT_FALSE(parse_json_body(R"({"a":1e400})"));
  // A raw NUL is no JSON: the value before it is not taken for the whole text.
  const auto cut = parse_json_body(std::string(R"({"a":1})") + '\0' + R"({"b":2})");
  ASSERT_FALSE(cut);
  // {"a":1} takes seven bytes, so the NUL is byte 8, counted from one.
  EXPECT_EQ(cut.error(), "JSON 형식이 아닙니다(바이트 8)");
  EXPECT_TRUE(parse_json_body(std::string(100, '[') + std::string(100, ']')));
  // Input this deep must come back as an error, not use up the stack.
  auto deep = parse_json_body(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(deep);
  // The bound itself: kMaxJsonDepth levels of arrays or objects are read, one more is not.
  const auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto objects = [](int levels) {
    // The 1 in the middle adds no level: objects(2) is {"a":{"a":1}}.
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
  };
  EXPECT_TRUE(parse_json_body(arrays(kMaxJsonDepth)));
  EXPECT_TRUE(parse_json_body(objects(kMaxJsonDepth)));
  EXPECT_FALSE(parse_json_body(arrays(kMaxJsonDepth + 1)));
  EXPECT_FALSE(parse_json_body(objects(kMaxJsonDepth + 1)));
}

using ServerAddress = FakeServiceTest;

TEST_F(ServerAddress, InfoStartsWithTheBuiltInAddress) {
  // A handle of its own, because the fixture's handle already points at the fake service.
  RecordingHandle fresh{dir.path() / "fresh"};
  auto r = fresh.invoke("server_info");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), fmt::format(R"({{"base":"{}","who":null}})", DEFAULT_SERVER_BASE));
  EXPECT_TRUE(std::string_view(DEFAULT_SERVER_BASE).starts_with("https://"));
}

TEST_F(ServerAddress, SameAddressKeepsTheSignInAnotherDropsIt) {
  sign_in();
  ASSERT_EQ(net().who(), "user@example.com");
  // The slash and the space are cleaned off before the comparison, so this is the address already
  // in use.
  ASSERT_TRUE(handle.invoke("server_set_base", {{"url", service.base() + "/ "}}));
  EXPECT_EQ(net().who(), "user@example.com");
  ASSERT_TRUE(net().get_json("/api/usage"));

  auto refused = handle.invoke("server_set_base", {{"url", "http://example.com"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "https 주소만 씁니다(개발용 localhost 는 예외).");
  EXPECT_EQ(net().who(), "user@example.com");

  // Another spelling of the same service counts as another address.
  const std::string other = "http://localhost:" + std::to_string(service.port());
  auto r = handle.invoke("server_set_base", {{"url", other}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(handle.invoke("server_info")->dump(), fmt::format(R"({{"base":"{}","who":null}})", other));
  ASSERT_FALSE(net().get_json("/api/usage"));
  EXPECT_EQ(service.requests_to("/api/usage").back().authorization, "");
}

}  // namespace
