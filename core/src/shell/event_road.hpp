#pragma once
// The one road from the core to the page: events wait in one queue with a byte
// budget and go to the page in order, in small batches, a few in flight (the
// page has the next one at hand when it finishes one, and no batch holds it
// long). When the budget is spent the producing thread waits (a chat stream
// stops reading its socket, a terminal's reader its terminal), never the
// window thread. Consecutive output events of one terminal are joined (while
// the page is busy with a batch, until the joined event is full), and
// their base64 is written by the producing thread as the output comes: the
// window thread only closes each event and hands the batch on. That base64
// goes beside the batch's text, never inside it, so the page does not parse
// the output as JSON text on the way to its decoder.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/base64.hpp"

inline constexpr std::size_t EVENT_ROAD_BUDGET = 4u << 20;     // bytes waiting for the page
inline constexpr std::size_t EVENT_BATCH_MAX = 64u << 10;       // bytes handed to the page in one call
inline constexpr std::size_t TERMINAL_EVENT_MAX = 256u << 10;  // raw bytes of one joined output event
inline constexpr int EVENT_BATCHES_IN_FLIGHT = 4;

class EventRoad {
 public:
  // Counted against the budget for each queued event besides its texts: the
  // queue's own record and the allocations of its strings.
  static constexpr std::size_t kEventOverhead = 256;

  struct Event {
    std::string name;
    std::string payload;  // JSON text
    // Terminal output: its base64. The payload's "b64" is then the number of the
    // output among the batch's outputs, counted from 0.
    std::optional<std::string> output;
  };

  // One page call: the batch's text (batch_text) and, in order, the base64 of
  // each terminal output in it.
  struct BatchCall {
    std::string text;
    std::vector<std::string> outputs;
  };

  // `wake` asks the window thread for a delivery turn; it is called with no lock held.
  explicit EventRoad(std::function<void()> wake, std::size_t budget = EVENT_ROAD_BUDGET);

  // Any thread. Waits while the queue holds more than its budget, unless
  // `may_wait` is false (the window thread) or the road is closed.
  void push(std::string_view name, std::string payload, bool may_wait);
  // Terminal output of one alias, as raw bytes: joined with the output queued
  // right before it for the same alias, up to TERMINAL_EVENT_MAX bytes. The alias
  // must be valid UTF-8.
  void push_terminal_output(std::string_view alias, std::string_view bytes, bool may_wait);

  // Window thread: the next batch, in order (at least one event when any is
  // queued, texts of at most `max_bytes` otherwise); from then on it is in
  // flight until delivered() is called. When more waits and another batch may
  // go, a turn is asked for at once.
  std::vector<Event> take_batch(std::size_t max_bytes = EVENT_BATCH_MAX);
  // The same batch as one page call: its text written once, the outputs moved
  // out of the events; an empty text when nothing is queued.
  BatchCall take_batch_call(std::size_t max_bytes = EVENT_BATCH_MAX);
  // Window thread: the page has taken the oldest batch in flight. True when
  // the next turn is due.
  bool delivered();

  // The page is gone: nothing waits any more and nothing more is queued.
  void close();

  std::size_t queued_bytes() const;

  // The text of one page call: a JSON array of names, each followed by the array of
  // payloads of a run of that event, in order ("[\"a\",[1,2],\"b\",[3],\"a\",[4]]").
  // Every payload is already JSON text; terminal output's base64 is not in it (see Event).
  static std::string batch_text(const std::vector<Event>& batch);

 private:
  struct Queued {
    std::string name;
    // JSON text. Terminal output: {"alias":…,"b64": until finish().
    std::string payload;
    std::string alias;     // terminal output only
    bool terminal = false;
    std::size_t raw_bytes = 0;  // terminal output joined so far
    std::string output;         // terminal output: the base64 so far
    text::Base64Writer b64;
    std::size_t text_size() const { return payload.size() + output.size() + alias.size() + name.size(); }
    // What it holds, with what the queue spends on an event besides its texts.
    std::size_t cost() const { return text_size() + kEventOverhead; }
    // Terminal output: the last bytes of base64, and the payload's end with the
    // output's number in its batch.
    void finish(std::size_t number);
  };
  // With the lock held: waits for room when `may_wait`; false once closed.
  bool wait_for_room(std::unique_lock<std::mutex>& guard, bool may_wait);
  // Takes the next batch off the queue, in order, each event finished.
  std::vector<Queued> take_queued(std::size_t max_bytes);
  // With the lock held: whether a delivery turn must be asked for now.
  bool claim_turn();

  std::function<void()> wake_;
  const std::size_t budget_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  std::deque<Queued> queue_;
  std::size_t bytes_ = 0;
  bool turn_asked_ = false;
  int in_flight_ = 0;
  bool closed_ = false;
};
