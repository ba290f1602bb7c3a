#pragma once
// The multiplexer server of this program's own terminals. A server of the
// user's (the default socket, or one named by TMUX_TMPDIR or TMUX) was started
// with the user's whole environment and holds the user's other sessions; the
// terminals must see neither. Each run of the program has a server of its
// own, on a socket named for the run in the program's private runtime folder,
// and ends it with the run; a later start ends those of runs that were killed.
// Another run's server, or anything not named as ours, is never touched.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_claim.hpp"
#include "result.hpp"
#include "tools/pty/term_programs.hpp"

// How long a server is given to end after SIGTERM, and again after SIGKILL.
inline constexpr auto MULTIPLEXER_END_PATIENCE = std::chrono::seconds(1);

class MultiplexerServer {
 public:
  MultiplexerServer() = default;
  MultiplexerServer(const MultiplexerServer&) = delete;
  MultiplexerServer& operator=(const MultiplexerServer&) = delete;

  // The socket of this run's server; its name is claimed at the first call.
  Result<std::string> socket_path();
  // Ends the server with its sessions, whose programs are hung up as by a
  // closed terminal, and removes its socket and claim. The next socket_path
  // claims a new name.
  void end();

 private:
  std::mutex lock_;
  std::optional<platform::RunClaim> claim_;
};

// The kind's arguments, led by its socket option and this run's socket when it takes one.
Result<std::vector<std::string>> terminal_arguments(const TerminalKind& kind, MultiplexerServer& server);

// Ends the servers of runs that are gone, as end() would have, in the private
// runtime folder (or in `folder`); the servers of runs that still live stay.
// It may take a while: never on the window's thread.
void end_abandoned_multiplexer_servers();
void end_abandoned_multiplexer_servers(const std::filesystem::path& folder);
