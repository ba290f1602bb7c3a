#include "broker/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

std::optional<Json> parse_strict_json(std::string_view text) {
  // The parser would skip a byte-order mark silently; the files never carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser takes a NUL byte for the end of the input and would accept the value
  // before it; the files never hold one, so the text is unreadable instead.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::set<std::string>> open_objects;
  bool repeated_key = false;
  const Json::parser_callback_t watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) repeated_key = true;
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated_key) return std::nullopt;
  return value;
}
