#pragma once
// When the web process behind the page ends, the shell loads the page again,
// unless the page keeps dying: the third end within a minute is the last, and
// the user is asked to restart instead.
#include <chrono>
#include <deque>

inline constexpr int PAGE_ENDS_BEFORE_GIVING_UP = 3;
inline constexpr std::chrono::seconds PAGE_ENDS_WINDOW{60};

class PageRevival {
 public:
  using Clock = std::chrono::steady_clock;
  // Counts one end of the page's process at `now`: true when the page may be loaded again.
  bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};
