/*
 * Cuts an arriving byte stream into event blocks and reads each one. The caller appends chunks,
 * calls next_block until it returns none, and uses take_rest at the end of the body. Two offsets
 * into one buffer track progress, with start_ never beyond scan_.
 */
#include "net/sse.hpp"

#include "net/json_body.hpp"
#include "text/unicode.hpp"

void SseBuffer::append(std::string_view chunk) {
  // Drop what was handed out before growing, so the buffer holds one unfinished block at most.
  if (start_ > 0 && start_ >= bytes_.size() / 2) {
    // Erasing only once half is used up limits copying. With 10 bytes and start_ at 6, 4 bytes
    // move and scan_ drops by 6.
    bytes_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  bytes_.append(chunk);
}

std::optional<std::string> SseBuffer::next_block() {
  // scan_ survives between calls, so a blank line split across chunks is still found by looking
  // back. In "data: 1\r\n\r\n" the LF at 10 steps back to the CR at 9, sees the LF at 8, and
  // yields 11 bytes.
  for (; scan_ < bytes_.size(); ++scan_) {
    if (bytes_[scan_] != '\n') continue;
    // This LF ends a line end that began at the CR before it, if any.
    size_t line_end_start = scan_;
    if (line_end_start > start_ && bytes_[line_end_start - 1] == '\r') --line_end_start;
    if (line_end_start > start_ && bytes_[line_end_start - 1] == '\n') {
      const size_t end = scan_ + 1;
      std::string block = bytes_.substr(start_, end - start_);
      start_ = scan_ = end;
      return block;
    }
  }
  return std::nullopt;
}

std::string SseBuffer::take_rest() {
  std::string rest = bytes_.substr(start_);
  bytes_.clear();
  start_ = scan_ = 0;
  return rest;
}

std::optional<std::pair<std::string, Json>> parse_sse_block(std::string_view block) {
  std::optional<std::string> name;
  std::string data;
  while (!block.empty()) {
    const size_t lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("event:")) {
      name = std::string(text::trim_white_space(line.substr(6)));
    } else if (line.starts_with("data:")) {
      // Two lines "data: a" and "data: b" join as "a\nb".
      if (!data.empty()) data += '\n';
      data += text::trim_white_space_start(line.substr(5));
    }
  }
  if (data.empty()) return std::nullopt;
  auto value = parse_json_body(data);
  return std::pair{name.value_or("message"), value ? std::move(*value) : Json(data)};
}
