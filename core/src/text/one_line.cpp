#include "text/one_line.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace text {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character of two or three bytes that starts `rest`, when its UTF-8 is
// valid; its length in bytes goes to `length`. Its lead byte never continues
// another character, so it is found even after invalid bytes.
char32_t two_or_three_byte_char(std::string_view rest, std::size_t& length) {
  length = 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (rest.size() >= 2 && at(0) >= 0xC2 && at(0) <= 0xDF && is_continuation(at(1))) {
    length = 2;
    return static_cast<char32_t>(((at(0) & 0x1Fu) << 6) | (at(1) & 0x3Fu));
  }
  if (rest.size() >= 3 && (at(0) & 0xF0) == 0xE0 && is_continuation(at(1)) && is_continuation(at(2))) {
    const char32_t c = ((at(0) & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;  // overlong, or a surrogate
    length = 3;
    return c;
  }
  return 0;
}

// Characters past ASCII that readers take as a line break (C1's NEL, the line
// and paragraph separators) or that reorder the letters around them.
bool is_hidden_char(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string one_line_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const auto byte = static_cast<unsigned char>(path[i]);
    std::size_t length = 1;
    char32_t c = byte;
    if (byte >= 0x80) c = two_or_three_byte_char(path.substr(i), length);
    if (length == 0) {
      out += path[i++];  // a longer character, or a byte that is not valid UTF-8
      continue;
    }
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F || is_hidden_char(c))
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    else
      out += path.substr(i, length);
    i += length;
  }
  return out;
}

}  // namespace text
