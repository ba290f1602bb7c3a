#pragma once
// The terminal sessions by alias: one map under a mutex, held only to find a
// session or change the map, never while a program is written to or signalled.
// Session threads share the map and the way to the window through TerminalHub,
// which outlives PtyState for as long as they run.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pseudo_terminal.hpp"
#include "result.hpp"
#include "text/json.hpp"
#include "tools/pty/multiplexer_server.hpp"
#include "tools/pty/output_flow.hpp"
#include "tools/pty/retained_output.hpp"
#include "tools/pty/terminal_input.hpp"

class EventEmitter;

inline constexpr std::size_t PTY_READ_CHUNK = 8192;
// How long the program waits at its end for the hung-up terminals' programs to go.
inline constexpr auto PTY_HANG_UP_PATIENCE = std::chrono::seconds(2);

// One terminal. The map drops it only after ending it (see PtyState).
struct PtySession {
  std::shared_ptr<platform::PtyMaster> master;
  std::unique_ptr<TerminalInput> input;
  std::shared_ptr<RetainedOutput> output;
  std::shared_ptr<OutputFlow> flow;  // also tells the session's threads apart from a later one's
  bool alive = true;
};

// What the session threads share with the commands.
class TerminalHub {
 public:
  // Sends an event through `handle` unless the terminal state has been torn down.
  void emit(EventEmitter& handle, std::string_view event, const OrderedJson& payload);
  // The same for output read from the terminal under `alias`.
  void emit_output(EventEmitter& handle, std::string_view alias, std::string_view bytes);
  // Marks the session under `alias` ended, when it is still the one with `flow`.
  void mark_ended(const std::string& alias, const OutputFlow& flow);

 private:
  friend class PtyState;
  std::mutex map_lock_;
  std::condition_variable session_ended_;  // with map_lock_
  std::unordered_map<std::string, PtySession> sessions_;
  std::shared_mutex emit_lock_;
  bool torn_down_ = false;
};

class PtyState {
 public:
  PtyState();
  // Ends every session at once, and the multiplexer server, and cuts the
  // sessions' threads off from the window.
  ~PtyState();
  PtyState(const PtyState&) = delete;
  PtyState& operator=(const PtyState&) = delete;

  std::shared_ptr<TerminalHub> hub() const { return hub_; }

  bool is_alive(const std::string& alias) const;
  // Ends the ended session under the alias, before a new one takes its place:
  // the programs it left running are hung up and its threads send nothing more.
  void end_ended(const std::string& alias);
  // Inserts the session, replacing (and ending) whatever stood under the alias.
  void insert(const std::string& alias, PtySession session);
  // Marks the session ended and ends it (when its threads cannot run).
  void abandon(const std::string& alias);
  // Queues input for the program, alive or ended alike.
  Result<void> write(const std::string& alias, std::string bytes);
  Result<void> resize(const std::string& alias, platform::TermSize size);
  // The page has drawn `bytes` more of the session's output.
  Result<void> acknowledge(const std::string& alias, std::uint64_t bytes);
  // The retained output of an alive session in base64; none for an ended or unknown alias.
  std::optional<std::string> attach(const std::string& alias) const;
  // The aliases of the alive sessions, in no particular order.
  std::vector<std::string> list() const;
  // Hangs every terminal up as a terminal emulator does when it closes, and
  // cuts the sessions' threads off from the window. The terminals stay open
  // while their programs get SIGHUP, for up to `patience` in all, so that a
  // shell can pass the hang-up on to its jobs; then they are closed.
  void hang_up_all(std::chrono::milliseconds patience);

  // The server of this run's multiplexer terminals; end() it after hang_up_all.
  MultiplexerServer& multiplexer_server() { return multiplexer_; }

 private:
  std::shared_ptr<TerminalHub> hub_;
  MultiplexerServer multiplexer_;
};
