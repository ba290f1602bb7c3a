#include "net/json_body.hpp"

#include <fmt/format.h>

namespace {

struct TooDeep {};

}  // namespace

Result<Json> parse_json_body(std::string_view text) {
  const auto guard = [](int depth, Json::parse_event_t event, Json&) {
    if (depth > kMaxJsonDepth && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, guard);
  } catch (const Json::exception& e) {
    // Syntax errors, and numbers too large for a double ("1e400").
    return fail(e.what());
  } catch (const TooDeep&) {
    return fail(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
  }
}
