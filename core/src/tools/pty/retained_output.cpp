/*
 * Keeps the newest output of a session in a fixed ring under one lock: appending overwrites the
 * oldest bytes, and a snapshot copies them out in order, joining the two pieces when they wrap.
 */
#include "tools/pty/retained_output.hpp"

#include <algorithm>

void RetainedOutput::append(std::string_view bytes) {
  if (bytes.size() > PTY_SCROLLBACK_MAX) bytes = bytes.substr(bytes.size() - PTY_SCROLLBACK_MAX);
  if (bytes.empty()) return;
  std::lock_guard lock(lock_);
  if (ring_.empty()) ring_.resize(PTY_SCROLLBACK_MAX);
  const std::size_t end = (start_ + size_) % PTY_SCROLLBACK_MAX;
  const std::size_t first = std::min(bytes.size(), PTY_SCROLLBACK_MAX - end);
  std::copy_n(bytes.data(), first, ring_.data() + end);
  std::copy_n(bytes.data() + first, bytes.size() - first, ring_.data());
  size_ += bytes.size();
  if (size_ <= PTY_SCROLLBACK_MAX) return;
  // With a full ring starting at 0, appending 100 bytes makes the size 262244, so the start moves
  // to 100, just past the overwritten bytes.
  start_ = (start_ + size_ - PTY_SCROLLBACK_MAX) % PTY_SCROLLBACK_MAX;
  size_ = PTY_SCROLLBACK_MAX;
}

std::string RetainedOutput::snapshot() const {
  std::lock_guard lock(lock_);
  if (size_ == 0) return {};
  const std::size_t first = std::min(size_, PTY_SCROLLBACK_MAX - start_);
  std::string bytes(ring_.data() + start_, first);
  bytes.append(ring_.data(), size_ - first);
  return bytes;
}
