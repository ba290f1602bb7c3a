#pragma once
// The plain reading of the broker's records that the streaming reader must agree
// with: the whole text parsed into a document first (with every object's keys
// watched for a repeat), then the record's fields looked up in it.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "broker/access.hpp"
#include "text/json.hpp"
#include "text/unicode.hpp"

namespace fuzz {

// One JSON value with white space around it, no byte-order mark, no NUL byte, no repeated key.
inline std::optional<Json> parse_strict_document(std::string_view text) {
  if (!text::is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::set<std::string>> open_objects;
  bool repeated_key = false;
  const Json::parser_callback_t watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == Json::parse_event_t::key && !open_objects.back().insert(parsed.get<std::string>()).second)
      repeated_key = true;
    if (event == Json::parse_event_t::object_end) open_objects.pop_back();
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated_key) return std::nullopt;
  return value;
}

// The values of a record in field order: an object holding every key (others
// ignored) or an array of exactly N values.
template <std::size_t N>
std::optional<std::array<const Json*, N>> record_fields(const Json& value, const std::array<const char*, N>& keys) {
  std::array<const Json*, N> fields{};
  if (value.is_array()) {
    if (value.size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  if (!value.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    const auto it = value.find(keys[i]);
    if (it == value.end()) return std::nullopt;
    fields[i] = &*it;
  }
  return fields;
}

// An access field: a word, or an object whose one key is the word and whose value is null.
inline std::optional<Access> access_field(const Json& value) {
  const auto access = access_from_json(value);
  if (!access) return std::nullopt;
  return *access;
}

}  // namespace fuzz
