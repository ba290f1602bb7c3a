/*
 * Keeps a sliding window of end times and allows a reload while fewer than the limit remain in it.
 */
#include "shell/page_revival.hpp"

bool PageRevival::may_reload(Clock::time_point now) {
  // Added first, so the loop below stops at `now` itself at the latest and never empties the
  // queue.
  ends_.push_back(now);
  while (now - ends_.front() >= PAGE_ENDS_WINDOW) ends_.pop_front();
  return ends_.size() < static_cast<std::size_t>(PAGE_ENDS_BEFORE_GIVING_UP);
}
