#include "net/json_body.hpp"

#include <fmt/format.h>

namespace {

struct TooDeep {};

}  // namespace

Result<Json> parse_json_body(std::string_view text) {
  // The parser takes a NUL byte for the end of the input and would answer the
  // value before it; JSON holds none, so the text stops being JSON there.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail(fmt::format("JSON 형식이 아닙니다(바이트 {})", nul + 1));
  // At a start event `depth` counts the levels around the one that starts.
  const auto guard = [](int depth, Json::parse_event_t event, Json&) {
    if (depth >= kMaxJsonDepth && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, guard);
  } catch (const Json::parse_error& e) {
    // The reader's own message quotes the bytes it stopped at: say where instead,
    // so no byte of the body reaches an error text.
    return fail(fmt::format("JSON 형식이 아닙니다(바이트 {})", e.byte));
  } catch (const Json::exception& e) {
    // A number too large for a double ("1e400"), and the like.
    return fail(fmt::format("JSON 값을 읽지 못했습니다(오류 {})", e.id));
  } catch (const TooDeep&) {
    return fail(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
  }
}
