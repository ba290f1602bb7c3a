#pragma once
// Standard base64 (A-Z a-z 0-9 + /) with "=" padding. The decoder takes only
// canonical text: length a multiple of four, exact padding, the unused bits of
// the last symbol zero, nothing outside the alphabet (white space included).
#include <string>
#include <string_view>

#include "result.hpp"

namespace text {

std::string base64_encode(std::string_view bytes);
// The decoded bytes, or a description of the first fault.
Result<std::string> base64_decode(std::string_view text);

}  // namespace text
