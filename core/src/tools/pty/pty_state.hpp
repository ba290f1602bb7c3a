#pragma once
// The terminal sessions by alias: one map under a mutex; each session's
// retained output under a mutex of its own, always taken after the map's.
// Session threads share the map and the way to the window through TerminalHub,
// which outlives PtyState for as long as they run.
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

class AppHandle;

inline constexpr std::size_t PTY_READ_CHUNK = 8192;
inline constexpr std::size_t PTY_SCROLLBACK_MAX = 262144;

// The newest output of one session, at most PTY_SCROLLBACK_MAX bytes.
class RetainedOutput {
 public:
  void append(std::string_view bytes);

 private:
  friend class PtyState;
  mutable std::mutex lock_;
  std::string bytes_;
};

struct PtySession {
  std::unique_ptr<platform::PtyMaster> master;
  std::unique_ptr<platform::PtyWriter> writer;
  std::shared_ptr<RetainedOutput> output;
  bool alive = true;
};

// What the session threads share with the commands.
class TerminalHub {
 public:
  // Sends an event through `handle` unless the terminal state has been torn down.
  void emit(AppHandle& handle, std::string_view event, const OrderedJson& payload);
  // Marks the session under `alias` ended, when there is one.
  void mark_ended(const std::string& alias);

 private:
  friend class PtyState;
  std::mutex map_lock_;
  std::unordered_map<std::string, PtySession> sessions_;
  std::shared_mutex emit_lock_;
  bool torn_down_ = false;
};

class PtyState {
 public:
  PtyState();
  // Hangs up the programs still running and cuts their threads off from the window.
  ~PtyState();
  PtyState(const PtyState&) = delete;
  PtyState& operator=(const PtyState&) = delete;

  std::shared_ptr<TerminalHub> hub() const { return hub_; }

  bool is_alive(const std::string& alias) const;
  // Inserts the session, replacing (and closing) whatever stood under the alias.
  void insert(const std::string& alias, PtySession session);
  // Marks the session ended and hangs up its program (when its threads cannot run).
  void abandon(const std::string& alias);
  // Writes and flushes under the map's mutex, alive or ended alike.
  Result<void> write(const std::string& alias, std::string_view bytes);
  Result<void> resize(const std::string& alias, platform::TermSize size);
  // The retained output of an alive session in base64; none for an ended or unknown alias.
  std::optional<std::string> attach(const std::string& alias) const;
  // The aliases of the alive sessions, in no particular order.
  std::vector<std::string> list() const;

 private:
  std::shared_ptr<TerminalHub> hub_;
};
