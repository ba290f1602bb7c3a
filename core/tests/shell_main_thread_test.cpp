// The window thread's hand-off: work from other threads runs on it alone, and an
// object shared with a task is destroyed there whichever thread lets go last.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "shell/gtk/main_thread.hpp"

namespace {

using namespace std::chrono_literals;

// Stands for a holder of web-view objects: notes the thread it dies on.
struct Holder {
  explicit Holder(std::atomic<int>* off_thread_deaths) : off_thread_deaths(off_thread_deaths) {}
  ~Holder() {
    if (!on_main_thread()) off_thread_deaths->fetch_add(1);
    deaths.fetch_add(1);
  }
  std::atomic<int>* off_thread_deaths;
  static inline std::atomic<int> deaths{0};
};

// Runs the window thread's loop until `done` holds or a generous time has passed.
template <class Done>
bool pump_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST(MainThread, AnObjectLetGoLastByATaskDiesOnTheWindowThread) {
  mark_main_thread();
  std::atomic<int> off_thread{0};
  Holder::deaths = 0;
  constexpr int kRounds = 300;
  std::vector<std::thread> tasks;
  for (int round = 0; round < kRounds; ++round) {
    auto shared = make_window_thread_shared<Holder>(&off_thread);
    std::atomic<bool> window_let_go{false};
    // The task keeps its share until the window thread has dropped its own, as a
    // command's answer callback outlives the answer it posted.
    std::thread task([share = shared, &window_let_go]() mutable {
      while (!window_let_go.load()) std::this_thread::yield();
      share.reset();
    });
    shared.reset();
    window_let_go = true;
    task.join();
  }
  ASSERT_TRUE(pump_until([] { return Holder::deaths.load() == kRounds; }));
  EXPECT_EQ(off_thread.load(), 0);
}

TEST(MainThread, WorkFromAnotherThreadRunsOnTheWindowThreadEvenWithNoLoopRunning) {
  mark_main_thread();
  // Nobody iterates the loop while the other thread hands its work over: the work
  // must wait for the window thread, not run on the thread that handed it over.
  std::atomic<bool> ran_on_window{false};
  std::atomic<bool> ran_elsewhere{false};
  std::thread([&] {
    run_on_main_thread([&] { (on_main_thread() ? ran_on_window : ran_elsewhere) = true; });
  }).join();
  EXPECT_FALSE(ran_elsewhere.load());
  ASSERT_TRUE(pump_until([&] { return ran_on_window.load(); }));
  EXPECT_FALSE(ran_elsewhere.load());
}

TEST(MainThread, WorkOnTheWindowThreadRunsAtOnce) {
  mark_main_thread();
  bool ran = false;
  run_on_main_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

#ifndef NDEBUG
TEST(MainThreadDeathTest, ACheckOffTheWindowThreadEndsTheProgramLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        mark_main_thread();
        std::thread([] { expect_main_thread(); }).join();
      },
      "off the window thread: .*shell_main_thread_test");
}
#endif

}  // namespace
