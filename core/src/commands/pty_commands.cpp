// The terminal commands: decode the arguments in the table's order, then run the body.
#include "commands/pty_commands.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "tools/pty/term_programs.hpp"
#include "tools/pty/terminal_session.hpp"

namespace {

// A required unsigned 64-bit count, failing with the texts of the other decoders.
Result<std::uint64_t> count(const CommandCall& call, std::string_view key) {
  if (!call.args.contains(key)) return fail(fmt::format("command {} missing required key {}", call.command, key));
  auto n = call.optional_count(key);
  if (!n) return fail(n.error());
  if (!*n)
    return fail(fmt::format("invalid args `{}` for command `{}`: expected an unsigned integer, found null value", key,
                            call.command));
  return **n;
}

}  // namespace

Reply cmd_term_programs(const CommandCall&) {
  OrderedJson list = OrderedJson::array();
  for (const auto& program : term_programs()) list.push_back(to_json(program));
  return list;
}

Reply cmd_pty_spawn(const CommandCall& call) {
  auto app = call.app();
  if (!app) return fail(app.error());
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  auto alias = call.text("alias");
  if (!alias) return fail(alias.error());
  auto kind = call.text("kind");
  if (!kind) return fail(kind.error());
  auto cwd = call.text("cwd");
  if (!cwd) return fail(cwd.error());
  auto cols = call.u16("cols");
  if (!cols) return fail(cols.error());
  auto rows = call.u16("rows");
  if (!rows) return fail(rows.error());
  if (auto refusal = (*app)->session_gate(kTerminalLabel)) return fail(std::move(*refusal));
  auto opened = open_terminal(call.handle, (*app)->broker, **pty, *alias, *kind, *cwd, *cols, *rows);
  if (!opened) return fail(opened.error());
  return OrderedJson(*opened);
}

Reply cmd_pty_write(const CommandCall& call) {
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  auto alias = call.text("alias");
  if (!alias) return fail(alias.error());
  auto data = call.text("data");
  if (!data) return fail(data.error());
  if (auto written = pty_write(**pty, *alias, *data); !written) return fail(written.error());
  return OrderedJson(nullptr);
}

Reply cmd_pty_resize(const CommandCall& call) {
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  auto alias = call.text("alias");
  if (!alias) return fail(alias.error());
  auto cols = call.u16("cols");
  if (!cols) return fail(cols.error());
  auto rows = call.u16("rows");
  if (!rows) return fail(rows.error());
  if (auto resized = pty_resize(**pty, *alias, *cols, *rows); !resized) return fail(resized.error());
  return OrderedJson(nullptr);
}

Reply cmd_pty_attach(const CommandCall& call) {
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  auto alias = call.text("alias");
  if (!alias) return fail(alias.error());
  auto retained = pty_attach(**pty, *alias);
  if (!retained) return OrderedJson(nullptr);
  return OrderedJson(*retained);
}

Reply cmd_pty_list(const CommandCall& call) {
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  OrderedJson list = OrderedJson::array();
  for (auto& alias : pty_list(**pty)) list.push_back(std::move(alias));
  return list;
}

Reply cmd_pty_ack(const CommandCall& call) {
  auto pty = call.pty();
  if (!pty) return fail(pty.error());
  auto alias = call.text("alias");
  if (!alias) return fail(alias.error());
  auto bytes = count(call, "bytes");
  if (!bytes) return fail(bytes.error());
  if (auto acked = pty_ack(**pty, *alias, *bytes); !acked) return fail(acked.error());
  return OrderedJson(nullptr);
}
