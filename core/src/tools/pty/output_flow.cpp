/*
 * Counts bytes sent against bytes acknowledged, under one lock, and holds the reader back in
 * between.
 */
#include "tools/pty/output_flow.hpp"

#include <algorithm>

bool OutputFlow::record_sent(std::size_t bytes) {
  std::lock_guard lock(lock_);
  if (closed_) return false;
  unacked_ += bytes;
  return true;
}

void OutputFlow::acknowledge(std::uint64_t bytes) {
  {
    std::lock_guard lock(lock_);
    // Clamped so the count cannot wrap: 10 acknowledged with 4 outstanding leaves 0.
    unacked_ -= std::min(bytes, unacked_);
    paced_ = true;
    ++acks_;
  }
  changed_.notify_all();
}

bool OutputFlow::wait_for_room() {
  std::unique_lock lock(lock_);
  while (!closed_ && paced_ && unacked_ >= PTY_UNACKED_MAX) {
    // Any acknowledgement, even one that leaves too little room, starts the patience afresh.
    const std::uint64_t acks = acks_;
    if (changed_.wait_for(lock, PTY_ACK_PATIENCE, [&] { return closed_ || acks_ != acks; })) continue;
    paced_ = false;
    unacked_ = 0;
  }
  return !closed_;
}

void OutputFlow::close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool OutputFlow::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}
