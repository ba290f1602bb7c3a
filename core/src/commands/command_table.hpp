#pragma once
#include <span>
#include <string_view>

#include "commands/command_call.hpp"

enum class RunsOn { WindowThread, Task };

struct CommandSpec {
  std::string_view name;
  RunsOn runs_on;
  Reply (*body)(const CommandCall& call);
};

// The 29 commands the page may invoke.
std::span<const CommandSpec> command_table();
