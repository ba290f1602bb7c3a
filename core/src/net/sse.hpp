#pragma once
// The service's event stream: cutting blocks out of the arriving bytes and
// reading one block into an event name and a JSON value.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/json.hpp"

// Bytes that have arrived but are not yet cut into blocks. A block ends at a
// blank line: a line end (LF or CR LF) right after another; a lone CR is no line end.
class SseBuffer {
 public:
  void append(std::string_view chunk);
  // The next complete block, blank line included, removed from the front.
  std::optional<std::string> next_block();
  // Whatever is left, for the end of the body.
  std::string take_rest();
  // Bytes that have arrived and wait for the end of their block.
  size_t pending() const { return bytes_.size() - start_; }

 private:
  std::string bytes_;
  size_t start_ = 0;  // first byte not yet handed out
  size_t scan_ = 0;   // first byte not yet looked at for a line end
};

// One block's event: its name ("message" when it names none) and its data,
// parsed as JSON or kept as a JSON string. None when the block has no data.
std::optional<std::pair<std::string, Json>> parse_sse_block(std::string_view block);
