#pragma once
// How much of the service's answers the core holds, counted after decoding: a
// broken or hostile service cannot make it hold more, however it compresses.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t JSON_BODY_MAX = 16u << 20;    // a whole JSON answer
inline constexpr std::size_t SSE_BLOCK_MAX = 4u << 20;     // one event block
inline constexpr std::size_t SSE_PENDING_MAX = 4u << 20;   // bytes waiting for a block's end
inline constexpr std::size_t ERROR_BODY_MAX = 64u << 10;   // what an error answer is read for
inline constexpr std::size_t TOOL_REQUESTS_MAX = 32;        // tool requests run per answer

// The body of an answer, kept up to a limit; past it the caller stops the exchange.
class LimitedBody {
 public:
  explicit LimitedBody(std::size_t limit) : limit_(limit) {}

  // False once the body has grown past the limit; only the first `limit` bytes are kept.
  bool append(std::string_view chunk) {
    const std::size_t room = limit_ - bytes_.size();
    bytes_.append(chunk.substr(0, room));
    over_ = chunk.size() > room;
    return !over_;
  }
  bool over() const { return over_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t limit_;
  std::string bytes_;
  bool over_ = false;
};

// Why a body was cut, for the error texts.
std::string too_large_text(std::size_t limit);
