/*
 * Builds the messages for failed exchanges. Both overloads end in the first, which prefers the
 * server's own wording and falls back to the status; the others only put a cause into a fixed
 * sentence.
 */
#include "net/response_error.hpp"

#include <fmt/format.h>

#include "net/json_body.hpp"
#include "net/status_text.hpp"
#include "text/unicode.hpp"

std::string response_error_text(long status, std::string_view body) {
  // Replacing malformed UTF-8 first keeps a stray byte from costing the server's message.
  const auto value = parse_json_body(text::utf8_lossy(body));
  if (value && value->is_object()) {
    const auto error = value->find("error");
    if (error != value->end() && error->is_string()) return error->get<std::string>();
  }
  return fmt::format("서버 오류 ({})", status_text(status));
}

std::string response_error_text(const HttpOutcome& outcome, const LimitedBody& body) {
  const bool broke_off = outcome.failure && !body.over();
  return response_error_text(outcome.status, broke_off ? std::string_view() : std::string_view(body.bytes()));
}

std::string unreachable_text(std::string_view cause) { return fmt::format("서버에 닿지 못했습니다: {}", cause); }
std::string unreadable_text(std::string_view cause) { return fmt::format("응답을 읽지 못했습니다: {}", cause); }
std::string broken_stream_text(std::string_view cause) { return fmt::format("스트림이 끊겼습니다: {}", cause); }
