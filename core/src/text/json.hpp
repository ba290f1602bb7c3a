#pragma once
// JSON values. `Json` keeps object keys in ascending byte order (free values,
// the service's answers); `OrderedJson` keeps insertion order (records).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace text {

// Copies a sorted value into an ordered one; keys stay in ascending byte order.
OrderedJson to_ordered(const Json& value);

// Compact JSON: no white space, non-ASCII as plain UTF-8, invalid UTF-8 replaced.
std::string dump_compact(const OrderedJson& value);
std::string dump_compact(const Json& value);

// The same JSON text with every character outside ASCII written as a \u escape
// (a surrogate pair past U+FFFF). `json` must be valid UTF-8. A web engine
// holds such a text in one byte a character instead of two.
std::string ascii_json(std::string_view json);

}  // namespace text
