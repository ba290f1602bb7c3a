/*
 * Looks a command up by exact name, then either answers before returning or hands the call to a
 * task that answers later.
 */
#include "commands/command_router.hpp"

#include <fmt/format.h>

#include "commands/command_table.hpp"

std::string command_not_found_text(std::string_view command) { return fmt::format("command {} not found", command); }

bool invoke_handler(AppHandle& handle, Invocation invocation) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : command_table())
    if (candidate.name == invocation.command) spec = &candidate;
  if (!spec) return false;

  if (spec->runs_on == RunsOn::WindowThread) {
    const CommandCall call{handle, invocation.args, invocation.command};
    invocation.respond(spec->body(call));
    return true;
  }
  // CommandCall only refers to the arguments and the name, so the task must own the invocation;
  // the handle is captured by reference and has to outlive the task.
  handle.spawn([&handle, body = spec->body, invocation = std::move(invocation)]() mutable {
    const CommandCall call{handle, invocation.args, invocation.command};
    invocation.respond(body(call));
  });
  return true;
}
