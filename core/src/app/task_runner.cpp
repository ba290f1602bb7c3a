/*
 * Runs each task on a new thread that nothing can join.
 */
#include "app/task_runner.hpp"

#include <thread>

void spawn_detached_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }
