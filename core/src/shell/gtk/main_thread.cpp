#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<std::thread::id> main_thread_id{};

struct MainThreadWork {
  std::function<void()> work;
};

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

void run_on_main_thread(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  // An idle source, not g_main_context_invoke: that runs the work on the calling
  // thread whenever it can take the context, as it can once the loop has ended.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<MainThreadWork*>(data)->work();
        return G_SOURCE_REMOVE;
      },
      new MainThreadWork{std::move(work)}, +[](gpointer data) { delete static_cast<MainThreadWork*>(data); });
}

void expect_main_thread([[maybe_unused]] std::source_location where) {
#ifndef NDEBUG
  if (on_main_thread()) return;
  std::fprintf(stderr, "off the window thread: %s:%u (%s)\n", where.file_name(), static_cast<unsigned>(where.line()),
               where.function_name());
  std::fflush(stderr);
  std::abort();
#endif
}
