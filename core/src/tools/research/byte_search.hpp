#pragma once
// Whether a text holds a run of bytes, for the scan's case-folded searches.
#include <string_view>

// True when `needle` occurs in `hay` (always for an empty needle).
bool contains_bytes(std::string_view hay, std::string_view needle);
