#pragma once
// Standard base64 (A-Z a-z 0-9 + /) with "=" padding. The decoder takes only
// canonical text: length a multiple of four, exact padding, the unused bits of
// the last symbol zero, nothing outside the alphabet (white space included).
#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace text {

std::string base64_encode(std::string_view bytes);

// Base64 written in pieces straight onto the end of a text: the encoding of all
// the pieces together, however they were cut. Whole groups of three bytes go
// out as they come; the one or two bytes after them wait for the next piece or
// for finish(), which writes them with their padding.
class Base64Writer {
 public:
  void append(std::string& out, std::string_view bytes);
  void finish(std::string& out);

 private:
  unsigned char held_[2] = {};
  std::size_t held_count_ = 0;
};
// The decoded bytes, or a description of the first fault.
Result<std::string> base64_decode(std::string_view text);

}  // namespace text
