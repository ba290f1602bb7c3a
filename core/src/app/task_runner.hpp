#pragma once
// The asynchronous runtime: each task runs detached on a thread of its own.
#include <functional>

void spawn_detached_task(std::function<void()> task);
