#pragma once
// The lines of a text, found from positions in it rather than by splitting it:
// an LF ends a line, and a CR just before the LF is not part of the line.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;   // past the line's last byte, before its CR LF or LF
  std::size_t next = 0;  // where the next line starts; npos after the last line
};

// The line that holds byte `pos` (an LF belongs to the line it ends).
LineSpan line_around(std::string_view text, std::size_t pos);

// The number of LF bytes in a text.
std::size_t count_line_feeds(std::string_view text);

// Line numbers of positions met in increasing order, each found by counting
// only the bytes since the one before.
class LineNumbers {
 public:
  explicit LineNumbers(std::string_view text) : text_(text) {}
  // The 1-based number of the line holding `pos`, which is not before the last one asked.
  std::uint64_t at(std::size_t pos) {
    line_no_ += count_line_feeds(text_.substr(counted_, pos - counted_));
    counted_ = pos;
    return line_no_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::uint64_t line_no_ = 1;
};
