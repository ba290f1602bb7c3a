// Throughput of terminal output from the pseudo-terminal to the event emitter:
// bash prints 64 MiB into a session; counters give MB/s and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "events/event_names.hpp"
#include "text/base64.hpp"
#include "tools/pty/pty_state.hpp"
#include "tools/pty/terminal_session.hpp"

namespace {

constexpr std::size_t kPrinted = 64u << 20;

// Counts the bytes that reach the emitter; everything else is a no-op.
class CountingHandle final : public BenchHandle {
 public:
  explicit CountingHandle(const std::filesystem::path& data) : BenchHandle(data) {}
  ~CountingHandle() override { stop_terminals(); }

  void emit(std::string_view event, const OrderedJson& payload) override {
    std::lock_guard lock(lock_);
    if (event == events::kPtyExit) ended_ = true;
    if (event == events::kPtyData) {
      const auto& b64 = payload["b64"].get_ref<const std::string&>();
      bytes_ += b64.size() / 4 * 3 - (b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0);
    }
    changed_.notify_all();
  }

  // Waits for the program's end and at least `bytes` of output; the bytes seen.
  std::size_t wait_done(std::size_t bytes) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return ended_ && bytes_ >= bytes; });
    return bytes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
};

void BM_PtyOutputToEmitter(benchmark::State& state) {
  const auto home = make_bench_temp_dir();
  ::setenv("HOME", home.c_str(), 1);  // no shell start-up files of the user
  const auto data = make_bench_temp_dir();
  const auto work = make_bench_temp_dir();
  std::size_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto handle = std::make_unique<CountingHandle>(data);
    if (auto grant = handle->app()->broker.grant_add(work.string(), true, false, true); !grant) {
      state.SkipWithError(grant.error().c_str());
      break;
    }
    state.ResumeTiming();
    auto opened = open_terminal(*handle, handle->app()->broker, *handle->pty(), "bench", "shell", work.string(), 200, 50);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    const std::string command = fmt::format("stty -echo; head -c {} /dev/zero | tr '\\0' x; exit\n", kPrinted);
    if (auto written = pty_write(*handle->pty(), "bench", text::base64_encode(command)); !written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
    total += handle->wait_done(kPrinted);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(work);
}

}  // namespace

BENCHMARK(BM_PtyOutputToEmitter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
