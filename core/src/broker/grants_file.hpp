#pragma once
// The text of grants.json: a pretty JSON array of grant objects (two-space indent,
// members in field order, "[]" when empty, no line feed at the end).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/grant.hpp"

std::string grants_file_text(const std::vector<Grant>& grants);

// The whole list, or none when the text is not a list of well-formed grants.
// A grant is an object with all six keys (others ignored) or an array of six values;
// a root holding a NUL character ("\u0000") makes the whole list unreadable.
std::optional<std::vector<Grant>> read_grants_file_text(std::string_view text);
