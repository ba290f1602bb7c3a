#pragma once
// Reading the service's JSON: keys in ascending byte order, the last of a
// repeated key kept, nesting bounded so a hostile body cannot exhaust the stack.
#include <string_view>

#include "result.hpp"
#include "text/json.hpp"

inline constexpr int kMaxJsonDepth = 128;

// The value, or why the text is not JSON: where it broke, never the bytes themselves.
Result<Json> parse_json_body(std::string_view text);
