// The road of events to the page: bounded, in order, complete, and the window
// thread never waits on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "shell/event_road.hpp"
#include "text/base64.hpp"
#include "text/json.hpp"

namespace {

using namespace std::chrono_literals;

// Plays the window thread: takes batches when woken, hands them "to the page".
class Window {
 public:
  explicit Window(std::size_t budget) : road([this] { woken_ = true; }, budget) {}

  EventRoad road;

  // Delivers until nothing is left; answers what the page got.
  std::vector<EventRoad::Event> drain() {
    std::vector<EventRoad::Event> got;
    for (;;) {
      auto batch = road.take_batch();
      if (batch.empty()) return got;
      got.insert(got.end(), batch.begin(), batch.end());
      road.delivered();
    }
  }
  bool woken() { return woken_.exchange(false); }

 private:
  std::atomic<bool> woken_{false};
};

std::string terminal_bytes(const EventRoad::Event& event) {
  return text::base64_decode(event.output.value()).value();
}

}  // namespace

TEST(EventRoad, EveryEventArrivesOnceInOrderUnderAFullQueue) {
  Window window(2'000);
  constexpr int kProducers = 4, kEach = 2'000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        window.road.push("chat", Json{{"p", p}, {"i", i}, {"pad", std::string(i % 97, 'x')}}.dump(), true);
    });

  std::map<int, int> next;  // per producer, the next number expected
  std::size_t most_queued = 0;
  int received = 0;
  while (received < kProducers * kEach) {
    most_queued = std::max(most_queued, window.road.queued_bytes());
    const auto batch = window.road.take_batch(500);
    for (const auto& event : batch) {
      const Json payload = Json::parse(event.payload);
      ASSERT_EQ(payload["i"].get<int>(), next[payload["p"].get<int>()]++);
      ++received;
    }
    window.road.delivered();
    if (batch.empty()) std::this_thread::yield();
  }
  for (auto& t : producers) t.join();
  EXPECT_TRUE(window.drain().empty());
  // The budget holds, give or take the one event that found room below it.
  EXPECT_LT(most_queued, 2'000u + 200u + EventRoad::kEventOverhead);
}

TEST(EventRoad, ProducersWaitForRoomButTheWindowThreadNever) {
  Window window(100);
  window.road.push("chat", std::string(150, 'a'), true);  // past the budget now
  // The window thread adds without waiting, even over the budget.
  window.road.push("session", "{}", false);
  auto waiting = std::async(std::launch::async, [&] { window.road.push("chat", "\"late\"", true); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  const auto first = window.road.take_batch();
  EXPECT_EQ(first.size(), 2u);
  waiting.get();  // room was made, so it went on
  window.road.delivered();
  const auto second = window.road.take_batch();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].payload, "\"late\"");
}

TEST(EventRoad, BatchesInFlightAreBoundedAndEachTurnIsAskedOnce) {
  Window window(1 << 20);
  window.road.push("a", "1", true);
  EXPECT_TRUE(window.woken());
  window.road.push("b", "2", true);
  EXPECT_FALSE(window.woken());  // a turn is already asked for
  EXPECT_EQ(window.road.take_batch().size(), 2u);
  EXPECT_FALSE(window.woken());  // nothing more waits
  // More batches may go while the first is with the page, up to the bound.
  for (int i = 1; i < EVENT_BATCHES_IN_FLIGHT; ++i) {
    window.road.push("c", "3", true);
    EXPECT_TRUE(window.woken());
    EXPECT_EQ(window.road.take_batch().size(), 1u);
  }
  window.road.push("d", "4", true);
  EXPECT_FALSE(window.woken());  // the page has as many as it may
  EXPECT_TRUE(window.road.delivered());  // ...and now the next turn is due
  EXPECT_EQ(window.road.take_batch().size(), 1u);
  for (int i = 0; i < EVENT_BATCHES_IN_FLIGHT; ++i) EXPECT_FALSE(window.road.delivered());
}

TEST(EventRoad, TerminalOutputOfOneAliasIsJoinedInOrder) {
  Window window(16 << 20);
  std::string sent_a, sent_b;
  for (int i = 0; i < 96; ++i) {
    const std::string chunk(8192, static_cast<char>('a' + i % 26));
    window.road.push_terminal_output("a", chunk, true);
    sent_a += chunk;
  }
  window.road.push("pty://exit", R"({"alias":"a","code":0})", true);
  window.road.push_terminal_output("a", "after", true);
  window.road.push_terminal_output("b", "other", true);
  sent_b = "other";

  const auto got = window.drain();
  std::string joined_a;
  std::size_t i = 0;
  for (; i < got.size() && got[i].name == "pty://data"; ++i) {
    EXPECT_LE(terminal_bytes(got[i]).size(), TERMINAL_EVENT_MAX);
    joined_a += terminal_bytes(got[i]);
  }
  EXPECT_EQ(joined_a, sent_a);
  EXPECT_EQ(i, sent_a.size() / TERMINAL_EVENT_MAX);  // 96 reads of 8 KiB in 256 KiB events
  ASSERT_EQ(got.size(), i + 3);
  EXPECT_EQ(got[i].name, "pty://exit");  // never joined across another event
  EXPECT_EQ(terminal_bytes(got[i + 1]), "after");
  // One batch: outputs are numbered in their order there, other events between them.
  EXPECT_EQ(got[i + 1].payload, R"({"alias":"a","b64":0})");
  EXPECT_EQ(got[i + 2].payload, R"({"alias":"b","b64":1})");
  EXPECT_EQ(got[i + 2].output, "b3RoZXI=");
}

// Output that comes while the page has a batch waits to go out fuller; it is never
// left behind: the page's answer, or a full event, brings its turn.
TEST(EventRoad, TerminalOutputWaitsForTheBatchInFlightOrForAFullEvent) {
  Window window(16 << 20);
  window.road.push_terminal_output("a", "first", true);
  EXPECT_TRUE(window.woken());  // nothing with the page: at once
  EXPECT_EQ(window.road.take_batch().size(), 1u);
  window.road.push_terminal_output("a", std::string(8192, 'x'), true);
  window.road.push_terminal_output("a", std::string(8192, 'y'), true);
  EXPECT_FALSE(window.woken());
  EXPECT_TRUE(window.road.delivered());  // the page is done: the joined output is due
  const auto joined = window.road.take_batch();
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(terminal_bytes(joined[0]), std::string(8192, 'x') + std::string(8192, 'y'));

  // With a batch still out, a full event goes without waiting for it.
  for (std::size_t sent = 0; sent < TERMINAL_EVENT_MAX; sent += 8192) {
    EXPECT_FALSE(window.woken());
    window.road.push_terminal_output("a", std::string(8192, 'z'), true);
  }
  EXPECT_TRUE(window.woken());
  EXPECT_EQ(terminal_bytes(window.road.take_batch().at(0)).size(), TERMINAL_EVENT_MAX);
  // Any other event beside it is not held back either.
  window.road.push_terminal_output("a", "more", true);
  EXPECT_FALSE(window.woken());
  window.road.push("pty://exit", R"({"alias":"a","code":0})", true);
  EXPECT_TRUE(window.woken());
}

// The page call: each alias as written in the text the page parses (quotes,
// back-slashes, controls and Hangul escaped), each terminal's bytes whole and in
// order across batches beside it, however the reads cut the base64 groups.
TEST(EventRoad, BatchTextCarriesEveryAliasAndEveryByteInOrder) {
  Window window(16 << 20);
  const std::string aliases[] = {"plain", "a\"b\\c\n", "터미널"};
  std::map<std::string, std::string> sent;
  for (int i = 0; i < 300; ++i) {
    const std::string& alias = aliases[i / 7 % 3];
    std::string chunk(1 + (i * 7919) % 20000, '\0');
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>((i * 31 + k) & 0xFF);
    window.road.push_terminal_output(alias, chunk, true);
    sent[alias] += chunk;
    if (i == 150) window.road.push("pty://exit", R"({"alias":"plain","code":0})", true);
  }

  std::map<std::string, std::string> got;
  bool exit_seen = false;
  std::size_t plain_at_exit = 0;
  for (;;) {
    const auto call = window.road.take_batch_call();
    if (call.text.empty()) break;
    window.road.delivered();
    // The call takes the texts as they are.
    for (const char c : call.text) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    for (const auto& output : call.outputs)
      for (const char c : output) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    const Json batch = Json::parse(call.text);
    std::size_t next_output = 0;
    for (std::size_t r = 0; r + 1 < batch.size(); r += 2)
      for (const auto& payload : batch[r + 1]) {
        if (batch[r] == "pty://exit") {
          exit_seen = true;
          plain_at_exit = got["plain"].size();
          continue;
        }
        // Outputs are numbered in the order they come in the batch.
        ASSERT_EQ(payload["b64"].get<std::size_t>(), next_output++);
        got[payload["alias"].get<std::string>()] += text::base64_decode(call.outputs.at(next_output - 1)).value();
      }
    EXPECT_EQ(next_output, call.outputs.size());
  }
  EXPECT_EQ(got, sent);
  ASSERT_TRUE(exit_seen);
  // The exit came after what was read before it and before what was read after it.
  std::string before;
  for (int i = 0; i <= 150; ++i)
    if (i / 7 % 3 == 0) before.resize(before.size() + 1 + (i * 7919) % 20000);
  EXPECT_EQ(plain_at_exit, before.size());
}

// The page gets runs of one name; events of other names between them keep their places.
TEST(EventRoad, BatchTextHoldsRunsOfOneNameInOrder) {
  const std::vector<EventRoad::Event> batch = {
      {"chat", R"({"i":1})"}, {"chat", R"({"i":2})"}, {"tool", "true"}, {"chat", R"({"i":3})"}, {"\u00e9v\"", "0"}};
  const std::string text = EventRoad::batch_text(batch);
  EXPECT_EQ(text, R"(["chat",[{"i":1},{"i":2}],"tool",[true],"chat",[{"i":3}],"\u00e9v\"",[0]])");
  EXPECT_EQ(EventRoad::batch_text({}), "[]");
}

TEST(EventRoad, ClosingReleasesWaitingProducers) {
  Window window(10);
  window.road.push("chat", std::string(20, 'x'), true);
  auto waiting = std::async(std::launch::async, [&] { window.road.push("chat", "1", true); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  window.road.close();
  waiting.get();
  window.road.push("chat", "2", true);  // a closed road takes nothing and holds nobody
  EXPECT_TRUE(window.road.take_batch().empty());
}
