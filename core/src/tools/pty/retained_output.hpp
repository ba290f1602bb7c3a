#pragma once
// The newest output of one session, kept for a page that attaches later.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t PTY_SCROLLBACK_MAX = 262144;

// A ring of PTY_SCROLLBACK_MAX bytes: appending never moves what is kept.
class RetainedOutput {
 public:
  void append(std::string_view bytes);
  // The kept bytes, oldest first.
  std::string snapshot() const;

 private:
  mutable std::mutex lock_;
  std::vector<char> ring_;  // sized at the first append
  std::size_t start_ = 0;   // the oldest kept byte
  std::size_t size_ = 0;
};
