#pragma once
// The input of one session: pty_write only queues, and a thread of the session's
// own writes the queue in order as the terminal takes it, so that no command
// ever waits on a program that does not read.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/pseudo_terminal.hpp"
#include "result.hpp"

// Queued input beyond this is refused: the program is not reading.
inline constexpr std::size_t PTY_INPUT_MAX = 8u << 20;

class TerminalInput {
 public:
  // Starts the writing thread; throws std::system_error when it cannot.
  explicit TerminalInput(std::unique_ptr<platform::PtyWriter> writer);
  // Interrupts and joins the thread; what is still unwritten is dropped.
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Queues the bytes whole, or refuses them whole when the unwritten input would pass PTY_INPUT_MAX.
  Result<void> push(std::string bytes);

 private:
  void write_queued();
  // Takes the oldest chunk, waiting for one; none once stopping.
  std::optional<std::string> next_chunk();

  const std::unique_ptr<platform::PtyWriter> writer_;
  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<std::string> chunks_;
  std::size_t unwritten_ = 0;  // queued bytes and the rest of the chunk being written
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything it uses exists
};
