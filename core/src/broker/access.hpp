#pragma once
// The kind of access asked of the broker.
#include <optional>
#include <string_view>

#include "result.hpp"
#include "text/json.hpp"

enum class Access { Read, Write, Exec };

// "read", "write", "exec"
std::string_view access_json_word(Access access);
// "읽기", "쓰기", "실행"
std::string_view access_text_word(Access access);

// The access a word names: "read", "write" or "exec"; none for any other text.
std::optional<Access> access_from_json_word(std::string_view word);
// Accepts "read" or {"read": null} (and the other two words); anything else is an error.
Result<Access> access_from_json(const Json& value);
