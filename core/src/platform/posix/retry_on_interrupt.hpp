#pragma once
// A system call that a signal cut short before it did anything is made again.
#include <cerrno>

namespace platform {

// Calls `call` until it does not fail with EINTR, and gives its last result;
// a failure is a negative result with errno set, as system calls report it.
template <typename Call>
auto retry_on_interrupt(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace platform
