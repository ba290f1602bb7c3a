#pragma once
// How start-up fails: one line on the error stream and the status 101, and the
// application context built on a thread of its own with a big stack.
#include <functional>
#include <string>

#include "result.hpp"
#include "shell/app_context.hpp"

inline constexpr int kStartFailureStatus = 101;

// Writes the text as one line to the error stream and ends the process at once.
[[noreturn]] void exit_for_start_failure(const std::string& text);

// Runs `build` on a new thread with an 8 MiB stack and waits for it. A thread that
// cannot start, a build that fails or throws: the program ends with 101.
AppContext build_context_on_big_stack(const std::function<Result<AppContext>()>& build);
