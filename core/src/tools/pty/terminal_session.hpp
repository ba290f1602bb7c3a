#pragma once
// Terminal sessions: opening one behind the broker's exec decision, its output
// reader and exit watcher, and the commands on open ones.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/terminal_payloads.hpp"
#include "platform/pseudo_terminal.hpp"
#include "result.hpp"
#include "text/json.hpp"
#include "tools/pty/pty_state.hpp"

class Broker;
class EventEmitter;

inline constexpr std::string_view kTerminalLabel = "터미널 열기";
inline constexpr std::uint32_t kExitCodeUnknown = 4294967295u;

// Opens (or re-announces) the terminal under `alias`; the opening message or the failure text.
Result<std::string> open_terminal(EventEmitter& handle, Broker& broker, PtyState& pty, const std::string& alias,
                                  const std::string& kind, const std::string& cwd, std::uint16_t cols,
                                  std::uint16_t rows);

// The output reader: reads until the output ends or the flow closes, keeping and
// announcing each read; before each read it waits for the page's acknowledgements.
void pump_terminal_output(EventEmitter& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                          std::unique_ptr<platform::PtyReader> reader, std::shared_ptr<RetainedOutput> output,
                          std::shared_ptr<OutputFlow> flow);

// The exit watcher: waits for the program, marks the session ended, announces the
// code unless the session was replaced meanwhile.
void wait_terminal_exit(EventEmitter& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                        std::shared_ptr<OutputFlow> flow, std::unique_ptr<platform::ChildProcess> process);

// Decodes the input and queues it for the program; never waits on the program.
Result<void> pty_write(PtyState& pty, const std::string& alias, std::string_view data_b64);
Result<void> pty_resize(PtyState& pty, const std::string& alias, std::uint16_t cols, std::uint16_t rows);
// The page has drawn `bytes` more of the output sent under `alias`.
Result<void> pty_ack(PtyState& pty, const std::string& alias, std::uint64_t bytes);
std::optional<std::string> pty_attach(const PtyState& pty, const std::string& alias);
std::vector<std::string> pty_list(const PtyState& pty);
