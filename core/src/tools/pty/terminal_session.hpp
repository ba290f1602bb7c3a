#pragma once
// Terminal sessions: opening one behind the session gate and the broker's exec
// decision, its output reader and exit watcher, and the commands on open ones.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.hpp"
#include "result.hpp"
#include "text/json.hpp"
#include "tools/pty/pty_state.hpp"

class App;
class AppHandle;

inline constexpr std::string_view kTerminalLabel = "터미널 열기";
inline constexpr std::uint32_t kExitCodeUnknown = 4294967295u;

// The payload of "pty://data": one read of output in base64.
struct PtyData {
  std::string alias;
  std::string b64;
};
// The payload of "pty://exit": the program's exit code.
struct PtyExit {
  std::string alias;
  std::uint32_t code = 0;
};
// {"alias","b64"}; inline, so that the shell's default emitter needs no more of this file.
inline OrderedJson to_json(const PtyData& data) {
  OrderedJson out = OrderedJson::object();
  out["alias"] = data.alias;
  out["b64"] = data.b64;
  return out;
}
// {"alias","code"}
OrderedJson to_json(const PtyExit& exit);

// The gate first, then open_terminal.
Result<std::string> pty_spawn(AppHandle& handle, App& app, PtyState& pty, const std::string& alias,
                              const std::string& kind, const std::string& cwd, std::uint16_t cols, std::uint16_t rows);

// Opens (or re-announces) the terminal under `alias`; the opening message or the failure text.
Result<std::string> open_terminal(AppHandle& handle, App& app, PtyState& pty, const std::string& alias,
                                  const std::string& kind, const std::string& cwd, std::uint16_t cols,
                                  std::uint16_t rows);

// The output reader: reads until the output ends or the flow closes, keeping and
// announcing each read; before each read it waits for the page's acknowledgements.
void pump_terminal_output(AppHandle& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                          std::unique_ptr<platform::PtyReader> reader, std::shared_ptr<RetainedOutput> output,
                          std::shared_ptr<OutputFlow> flow);

// The exit watcher: waits for the program, marks the session ended, announces the
// code unless the session was replaced meanwhile.
void wait_terminal_exit(AppHandle& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                        std::shared_ptr<OutputFlow> flow, std::unique_ptr<platform::ChildProcess> process);

// Decodes the input and queues it for the program; never waits on the program.
Result<void> pty_write(PtyState& pty, const std::string& alias, std::string_view data_b64);
Result<void> pty_resize(PtyState& pty, const std::string& alias, std::uint16_t cols, std::uint16_t rows);
// The page has drawn `bytes` more of the output sent under `alias`.
Result<void> pty_ack(PtyState& pty, const std::string& alias, std::uint64_t bytes);
std::optional<std::string> pty_attach(const PtyState& pty, const std::string& alias);
std::vector<std::string> pty_list(const PtyState& pty);
