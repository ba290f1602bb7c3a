#pragma once
// Matches a text against a pattern in which "*" stands for any run of
// characters (also none); every other character matches itself exactly.
#include <string_view>

bool wildcard_match(std::string_view pattern, std::string_view text);
