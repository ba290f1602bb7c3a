// Streaming throughput of the chat event stream: the local assistant service
// sends small delta events, post_stream cuts, parses and relays each one to a
// counting emitter. Counters give events per second, the peak memory of the
// process and how much the resident memory grew during the streams.
//
// BM_StreamWithoutBlankLine sends one 200 MiB event that never ends. Target: the
// peak resident memory stays under 64 MiB over what it was before the case
// (rss_growth_MiB < 64), since the client cuts the stream once an unfinished
// block passes its limit; the label shows how the stream ended.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.hpp"
#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "events/event_names.hpp"
#include "fake_service.hpp"
#include "tools/pty/pty_state.hpp"

namespace {

// Counts the "chat" events that reach it; everything else is a no-op.
class CountingHandle final : public BenchHandle {
 public:
  explicit CountingHandle(const std::filesystem::path& data) : BenchHandle(data) {}

  void emit(std::string_view event, const OrderedJson&) override {
    if (event == events::kChat) events.fetch_add(1, std::memory_order_relaxed);
  }

  std::atomic<std::size_t> events{0};
};

long resident_kb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_StreamDeltaEvents(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kPerPiece = 100;
  const auto dir = make_bench_temp_dir();
  fake::FakeService service;
  if (!service.start()) return state.SkipWithError("the local service did not start");
  CountingHandle handle(dir);
  if (!handle.app()->net.set_base(service.base())) return state.SkipWithError("address refused");

  std::string hundred;
  for (std::size_t i = 0; i < kPerPiece; ++i) hundred += fake::sse_block("delta", {{"text", "안녕하세요 "}});
  fake::Answer answer;
  answer.pieces.push_back({hundred, std::chrono::milliseconds(0), count / kPerPiece});

  const long before = resident_kb();
  for (auto _ : state) {
    service.script("/api/chat", answer);
    const auto turn = handle.app()->net.post_stream(handle, "/api/chat", Json::object());
    if (!turn) return state.SkipWithError(turn.error().c_str());
  }
  const long after = resident_kb();
  if (handle.events != count * state.iterations()) return state.SkipWithError("events were lost");

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["events_per_second"] =
      benchmark::Counter(static_cast<double>(handle.events.load()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["rss_growth_KiB"] = static_cast<double>(after - before);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_StreamDeltaEvents)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts the peak resident size (what getrusage reports) again from the current size,
// so a case's peak is its own and not one left by an earlier case.
bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_StreamWithoutBlankLine(benchmark::State& state) {
  constexpr std::size_t kUnit = 64 * 1024;
  constexpr std::size_t kUnits = 200 * 16;  // 200 MiB of 'a' after "data: ", with no line end at all
  const auto dir = make_bench_temp_dir();
  fake::FakeService service;
  if (!service.start()) return state.SkipWithError("the local service did not start");
  CountingHandle handle(dir);
  if (!handle.app()->net.set_base(service.base())) return state.SkipWithError("address refused");

  fake::Answer answer;
  answer.pieces = {fake::Piece{"data: "}, fake::Piece{std::string(kUnit, 'a'), std::chrono::milliseconds(0), kUnits}};

  if (!reset_peak_rss()) return state.SkipWithError("the peak resident size cannot be reset");
  const long before = resident_kb();
  std::string outcome;
  for (auto _ : state) {
    service.script("/api/chat", answer);
    const auto turn = handle.app()->net.post_stream(handle, "/api/chat", Json::object());
    outcome = turn ? "read to the end" : turn.error();
  }
  state.counters["rss_growth_MiB"] = static_cast<double>(peak_rss_kb() - before) / 1024.0;
  state.SetLabel(outcome);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_StreamWithoutBlankLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
