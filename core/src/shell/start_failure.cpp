/*
 * Builds the application context on a thread with a larger stack and turns each way that can fail
 * into one message and an immediate exit. The thread and its starter share a ContextSlot on the
 * starter's stack, which works because the starter joins the thread before reading it.
 */
#include "shell/start_failure.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextSlot {
  // Borrowed from the caller, who stays blocked in the join while the thread uses it.
  const std::function<Result<AppContext>()>* build;
  std::optional<Result<AppContext>> context;
};

void* context_thread(void* data) {
  auto* slot = static_cast<ContextSlot*>(data);
  // An exception that leaves a thread's start function ends the process without our message, so it
  // is stored as a failed result instead.
  try {
    slot->context = (*slot->build)();
  } catch (const std::exception& e) {
    slot->context = fail(e.what());
  } catch (...) {
    slot->context = fail("unknown error");
  }
  return nullptr;
}

}  // namespace

void exit_for_start_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
  // explicit fflush before it.
  std::_Exit(kStartFailureStatus);
}

AppContext build_context_on_big_stack(const std::function<Result<AppContext>()>& build) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  ContextSlot slot{&build, std::nullopt};
  pthread_t thread;
  // pthread_create returns the error number itself and does not set errno, so `started` is what
  // strerror gets.
  const int started = pthread_create(&thread, &attributes, context_thread, &slot);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    exit_for_start_failure(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(started)));
  // Once joined, the thread can no longer touch the slot, so it is read without a lock.
  pthread_join(thread, nullptr);
  if (!slot.context || !*slot.context) {
    const std::string cause = slot.context ? slot.context->error() : "no context";
    exit_for_start_failure(fmt::format("the generated application context failed during its creation: {}", cause));
  }
  return std::move(**slot.context);
}
