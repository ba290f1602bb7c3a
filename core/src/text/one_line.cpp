#include "text/one_line.hpp"

#include <fmt/format.h>

namespace text {

namespace {

// U+2028 and U+2029 in UTF-8: E2 80 A8 / E2 80 A9. No other character's bytes
// hold this sequence, so it is found byte-wise even in invalid UTF-8.
bool is_line_or_paragraph_separator(std::string_view rest) {
  return rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' && (rest[2] == '\xA8' || rest[2] == '\xA9');
}

}  // namespace

std::string one_line_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (is_line_or_paragraph_separator(path.substr(i))) {
      out += path[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += path[i];
    }
  }
  return out;
}

}  // namespace text
