// The core's share of an assistant turn that asks read_file for a path of 3 MiB
// (names mixing Hangul and ASCII): the whole turn through the local assistant
// service (the request streamed in, the refusal, both posts), with an emitter
// that encodes each event as the window's does; and, alone, the dispatch of the
// request and its summary. Counters: the bytes that went to the page per turn,
// and those of the "tool" event among them. bench/e2e_huge_path measures the
// same turns in the real window.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/chat_run.hpp"
#include "bench_support.hpp"
#include "events/event_names.hpp"
#include "fake_service.hpp"
#include "text/json.hpp"
#include "tools/tool_dispatch.hpp"

namespace {

constexpr std::size_t kPathBytes = 3u << 20;
const std::string kUnit = "보고서-2024/";  // 15 bytes

std::string huge_path() {
  std::string path = "/home/kelmo/";
  while (path.size() < kPathBytes) path += kUnit;
  return path + "x.txt";
}

// Writes each event's text as the window's emitter does, and counts its bytes.
class EncodingHandle final : public BenchHandle {
 public:
  explicit EncodingHandle(const std::filesystem::path& data) : BenchHandle(data) {}

  void emit(std::string_view event, const OrderedJson& payload) override {
    const std::size_t size = text::ascii_json(text::dump_compact(payload)).size();
    bytes.fetch_add(size, std::memory_order_relaxed);
    if (event == events::kTool) tool_bytes.fetch_add(size, std::memory_order_relaxed);
  }

  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> tool_bytes{0};
};

void BM_ChatTurnHugePath(benchmark::State& state) {
  const auto dir = make_bench_temp_dir();
  fake::FakeService service;
  if (!service.start()) return state.SkipWithError("the local service did not start");
  EncodingHandle handle(dir);
  if (!handle.app()->net.set_base(service.base())) return state.SkipWithError("address refused");
  handle.app()->set_session(true, "");

  const std::string first =
      fake::sse_block("tool_use", {{"input", {{"path", huge_path()}}}, {"name", "read_file"}, {"runId", "r"},
                                   {"toolUseId", "t"}}) +
      fake::sse_block("awaiting_tools", {{"runId", "r"}});
  const std::string second = fake::sse_block("delta", {{"text", "없습니다."}}) + fake::sse_block("done", Json::object());
  for (auto _ : state) {
    service.script("/api/chat", fake::Answer::stream({first}));
    service.script("/api/chat/tool-results", fake::Answer::stream({second}));
    if (auto done = chat_send(handle, *handle.app(), std::nullopt, "읽어 줘"); !done)
      return state.SkipWithError(done.error().c_str());
  }
  const auto turns = static_cast<double>(state.iterations());
  state.counters["page_MiB_per_turn"] = static_cast<double>(handle.bytes.load()) / turns / (1 << 20);
  state.counters["tool_event_KiB"] = static_cast<double>(handle.tool_bytes.load()) / turns / 1024;
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ChatTurnHugePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunToolHugePath(benchmark::State& state) {
  const auto dir = make_bench_temp_dir();
  EncodingHandle handle(dir);
  const Json input{{"path", huge_path()}};
  for (auto _ : state) benchmark::DoNotOptimize(run_tool(handle.app()->broker, "read_file", input));
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RunToolHugePath)->Unit(benchmark::kMillisecond);

void BM_ToolSummaryHugePath(benchmark::State& state) {
  const Json input{{"path", huge_path()}};
  for (auto _ : state) benchmark::DoNotOptimize(tool_summary("read_file", input));
}

BENCHMARK(BM_ToolSummaryHugePath)->Unit(benchmark::kMicrosecond);

}  // namespace
