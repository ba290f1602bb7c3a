// The terminal commands: decode the arguments in the table's order, then run the body.
#include "commands/pty_commands.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "tools/pty/term_programs.hpp"
#include "tools/pty/terminal_session.hpp"

namespace {

// A required unsigned 64-bit count, failing with the texts of the other decoders.
Result<std::uint64_t> count(const CommandCall& call, std::string_view key) {
  // Tested first because an empty optional below is reported as a null value; an absent key gets
  // its own text here.
  if (!call.args.contains(key)) return fail(fmt::format("command {} missing required key {}", call.command, key));
  KELMO_TRY(n, call.optional_count(key));
  // The key is present by now, so no value means it held null.
  if (!*n)
    return fail(fmt::format("invalid args `{}` for command `{}`: expected an unsigned integer, found null value", key,
                            call.command));
  // The first * opens the Result, the second the optional; both were checked above.
  return **n;
}

}  // namespace

Reply cmd_term_programs(const CommandCall&) {
  // Starting from array() makes the reply [] rather than null when there are no programs.
  OrderedJson list = OrderedJson::array();
  for (const auto& program : term_programs()) list.push_back(to_json(program));
  return list;
}

// Arguments are decoded before the session gate is asked, so a malformed call reports its argument
// error even when the gate would refuse it.
Reply cmd_pty_spawn(const CommandCall& call) {
  KELMO_TRY(app, call.app());
  KELMO_TRY(pty, call.pty());
  KELMO_TRY(alias, call.text("alias"));
  KELMO_TRY(kind, call.text("kind"));
  KELMO_TRY(cwd, call.text("cwd"));
  KELMO_TRY(cols, call.u16("cols"));
  KELMO_TRY(rows, call.u16("rows"));
  // Must stay ahead of open_terminal: a refusal returns here and no terminal is opened.
  if (auto refusal = (*app)->session_gate(kTerminalLabel)) return fail(std::move(*refusal));
  KELMO_TRY(opened, open_terminal(call.handle, (*app)->broker, **pty, *alias, *kind, *cwd, *cols, *rows));
  return OrderedJson(*opened);
}

Reply cmd_pty_write(const CommandCall& call) {
  KELMO_TRY(pty, call.pty());
  KELMO_TRY(alias, call.text("alias"));
  KELMO_TRY(data, call.text("data"));
  // The result is taken only for its failure; success is answered with null.
  KELMO_TRY(written, pty_write(**pty, *alias, *data));
  return OrderedJson(nullptr);
}

Reply cmd_pty_resize(const CommandCall& call) {
  KELMO_TRY(pty, call.pty());
  KELMO_TRY(alias, call.text("alias"));
  KELMO_TRY(cols, call.u16("cols"));
  KELMO_TRY(rows, call.u16("rows"));
  KELMO_TRY(resized, pty_resize(**pty, *alias, *cols, *rows));
  return OrderedJson(nullptr);
}

// Having nothing retained is not an error: the reply is then null, while a retained value, even an
// empty one, is sent as itself.
Reply cmd_pty_attach(const CommandCall& call) {
  KELMO_TRY(pty, call.pty());
  KELMO_TRY(alias, call.text("alias"));
  auto retained = pty_attach(**pty, *alias);
  if (!retained) return OrderedJson(nullptr);
  return OrderedJson(*retained);
}

Reply cmd_pty_list(const CommandCall& call) {
  KELMO_TRY(pty, call.pty());
  OrderedJson list = OrderedJson::array();
  // The loop variable is a non-const reference so that each alias can be moved into the array
  // instead of copied.
  for (auto& alias : pty_list(**pty)) list.push_back(std::move(alias));
  return list;
}

Reply cmd_pty_ack(const CommandCall& call) {
  KELMO_TRY(pty, call.pty());
  KELMO_TRY(alias, call.text("alias"));
  // Uses the 64-bit count() above rather than the u16 decoder of the sizes, so byte counts over
  // 65535 fit.
  KELMO_TRY(bytes, count(call, "bytes"));
  KELMO_TRY(acked, pty_ack(**pty, *alias, *bytes));
  return OrderedJson(nullptr);
}
