#pragma once
// What a session's threads share with the commands: the output the page has
// not yet acknowledged, and whether the session is still the one under its alias.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The output reader stops reading while this much is sent but unacknowledged.
inline constexpr std::uint64_t PTY_UNACKED_MAX = 2u << 20;
// How long the reader waits for an acknowledgement before it stops pacing.
inline constexpr auto PTY_ACK_PATIENCE = std::chrono::seconds(2);

class OutputFlow {
 public:
  // Counts bytes about to be sent to the page; false, counting nothing, once closed.
  bool record_sent(std::size_t bytes);
  // The page has drawn `bytes` more. The first acknowledgement turns pacing on:
  // a page that never acknowledges never holds a program back.
  void acknowledge(std::uint64_t bytes);
  // Waits while pacing is on and PTY_UNACKED_MAX or more bytes are unacknowledged.
  // A wait that sees no acknowledgement for PTY_ACK_PATIENCE turns pacing off
  // until the next one, so that a page that went away frees the program.
  // False once closed.
  bool wait_for_room();
  // The session was replaced or torn down: waits end and nothing more is sent.
  void close();
  bool closed() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t unacked_ = 0;
  std::uint64_t acks_ = 0;
  bool paced_ = false;
  bool closed_ = false;
};
