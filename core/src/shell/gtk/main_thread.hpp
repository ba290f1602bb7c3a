#pragma once
// The window thread. Every GTK, GLib, WebKit and JavaScriptCore object is made,
// used and let go on it alone; other threads hand their work to it.
#include <functional>
#include <memory>
#include <source_location>
#include <utility>

// Names the calling thread as the window thread; once, before its loop runs.
void mark_main_thread();
bool on_main_thread();

// Runs `work` on the window thread: at once when called there, otherwise in a
// turn of its loop (never on the calling thread, even once the loop has ended).
void run_on_main_thread(std::function<void()> work);

// Debug builds end the program, naming the place, when this runs on another thread.
void expect_main_thread(std::source_location where = std::source_location::current());

// Shared ownership of an object that holds window-thread objects: whichever
// thread lets go last, the object is destroyed on the window thread.
template <class T, class... Args>
std::shared_ptr<T> make_window_thread_shared(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) {
    if (on_main_thread()) {
      delete object;
      return;
    }
    run_on_main_thread([object] { delete object; });
  });
}
