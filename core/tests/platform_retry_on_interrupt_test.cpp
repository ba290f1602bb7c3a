#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/posix/retry_on_interrupt.hpp"

// Each case: the errno of every failing call in turn, then a result of 7.
TEST(RetryOnInterrupt, CallsAgainOnlyAfterAnInterruption) {
  struct Case {
    std::vector<int> failures;
    int result;
    std::size_t calls;
  };
  for (const auto& c : {Case{{}, 7, 1}, Case{{EINTR, EINTR}, 7, 3}, Case{{EAGAIN, EINTR}, -1, 1},
                        Case{{EINTR, EBADF}, -1, 2}}) {
    std::size_t calls = 0;
    const int result = platform::retry_on_interrupt([&] {
      if (calls < c.failures.size()) {
        errno = c.failures[calls++];
        return -1;
      }
      ++calls;
      return 7;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    if (result < 0) {
      EXPECT_EQ(errno, c.failures[calls - 1]) << "the failure's own errno is kept";
    }
  }
}

TEST(RetryOnInterrupt, ZeroIsAnAnswer) {
  errno = EINTR;  // left over from an earlier call
  int calls = 0;
  EXPECT_EQ(platform::retry_on_interrupt([&] {
    ++calls;
    return 0;
  }), 0);
  EXPECT_EQ(calls, 1);
}
