#pragma once
// A JSON reader for the broker's own files: the whole text must be one JSON value
// with JSON white space around it, no byte-order mark, no NUL byte anywhere, and no
// object may repeat a key. A "\u0000" escape is still read as the character it names.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "text/json.hpp"

std::optional<Json> parse_strict_json(std::string_view text);

// The values of a record in field order, from either stored form: an object holding
// every key (others ignored) or an array of exactly N values.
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
