#pragma once
// The command router: matches a command name exactly against the table and
// runs the command on the window thread or as a detached task.
#include <functional>
#include <string>

#include "commands/command_call.hpp"

struct Invocation {
  std::string command;
  Json args;
  // Called exactly once with the command's answer (from a task thread for task commands).
  std::function<void(Reply)> respond;
};

// False only for a name that is not in the table; the caller then fails the call itself.
bool invoke_handler(AppHandle& handle, Invocation invocation);

// The shell's text for a command that is not in the table.
std::string command_not_found_text(std::string_view command);
