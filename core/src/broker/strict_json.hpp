#pragma once
// A JSON reader for the broker's own files: the whole text must be one JSON value
// with JSON white space around it, no byte-order mark, and no object may repeat a key.
#include <optional>
#include <string_view>

#include "text/json.hpp"

std::optional<Json> parse_strict_json(std::string_view text);
