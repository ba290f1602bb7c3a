// Start-up with a 1 GB activity log: Broker::load of a data folder whose
// audit.jsonl holds 1 GB, against one whose audit.jsonl is empty. Two 1 GB logs:
// entry lines throughout, and one line of 1 GB (a sparse file) followed by a
// hundred entries, which makes the read-back look as far back as it ever does.
// Each case prints, and gives as counters, what it costs beyond the empty log:
// time (median of 21 loads, the file in the page cache) and peak memory (the
// resident high-water mark of a fresh process that loads once). Target: at most
// 50 ms and 16 MiB more.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "broker/broker.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLogBytes = std::uint64_t{1} << 30;

std::string entry_line(int i) {
  return R"({"at":"2025-01-01 00:00:00","tool":"파일 읽기","access":"read","path":"/home/me/work/file-)" +
         std::to_string(i) + R"(.txt","allowed":true,"reason":"승인된 폴더 안입니다(/home/me/work)."})" + "\n";
}

enum class Log { Empty, Lines, OneLongLine };

// The data folders, made once and removed at exit.
class Folders {
 public:
  static Folders& get() {
    static Folders folders;
    return folders;
  }
  ~Folders() { fs::remove_all(root_); }

  fs::path data(Log log) const { return root_ / std::to_string(static_cast<int>(log)); }

 private:
  Folders() : root_(make_bench_temp_dir()) {
    for (const Log log : {Log::Empty, Log::Lines, Log::OneLongLine}) fs::create_directories(data(log));
    std::ofstream(data(Log::Empty) / "audit.jsonl");
    {
      std::string block;
      for (int i = 0; block.size() < (1u << 20); ++i) block += entry_line(i);
      std::ofstream out(data(Log::Lines) / "audit.jsonl", std::ios::binary);
      for (std::uint64_t written = 0; written < kLogBytes; written += block.size()) out << block;
    }
    const fs::path long_line = data(Log::OneLongLine) / "audit.jsonl";
    std::ofstream(long_line, std::ios::binary) << "x";
    fs::resize_file(long_line, kLogBytes);
    std::ofstream out(long_line, std::ios::binary | std::ios::app);
    out << "\n";
    for (int i = 0; i < 100; ++i) out << entry_line(i);
  }

  fs::path root_;
};

double median_load_ms(const fs::path& data) {
  std::vector<double> times;
  for (int run = 0; run < 21; ++run) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Broker::load(data));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + 10, times.end());
  return times[10];
}

// The high-water mark of this process's resident memory, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

constexpr const char* kLoadOnce = "KELMO_BENCH_LOAD_ONCE";

// Started again as a fresh process with kLoadOnce naming a data folder, this
// program has one benchmark more, the only one it runs there: it loads the folder
// once, prints the peak resident memory and ends. (A fork of the running
// benchmark would reuse heap pages that are already resident and hide what the
// load needs.)
const bool kLoadOnceRegistered = [] {
  if (!std::getenv(kLoadOnce)) return false;
  benchmark::RegisterBenchmark("load_once", [](benchmark::State&) {
    { const Broker broker = Broker::load(std::getenv(kLoadOnce)); }
    std::printf("%ld\n", peak_rss_kib());
    std::fflush(stdout);
    std::_Exit(0);
  });
  return true;
}();

// The peak resident memory of a fresh process of this program that loads `data` once, in KiB.
long load_peak_kib(const fs::path& data) {
  int answer[2];
  if (::pipe(answer) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(answer[1], STDOUT_FILENO);
    ::setenv(kLoadOnce, data.c_str(), 1);
    ::execl("/proc/self/exe", "audit_read_back_bench", "--benchmark_filter=^load_once$", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(answer[1]);
  char text[32] = {};
  const ssize_t got = ::read(answer[0], text, sizeof text - 1);
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  return got > 0 ? std::atol(text) : -1;
}

struct Extra {
  double ms;
  double peak_mib;
};

// What loading `log` costs beyond loading the empty log; measured once per log.
Extra extra_over_empty(Log log) {
  static std::map<Log, Extra> measured;
  if (const auto it = measured.find(log); it != measured.end()) return it->second;
  const Folders& folders = Folders::get();
  const Extra extra{median_load_ms(folders.data(log)) - median_load_ms(folders.data(Log::Empty)),
                    static_cast<double>(load_peak_kib(folders.data(log)) - load_peak_kib(folders.data(Log::Empty))) /
                        1024.0};
  measured.emplace(log, extra);
  return extra;
}

void BM_LoadWithLog(benchmark::State& state, Log log, const char* name) {
  const fs::path data = Folders::get().data(log);
  for (auto _ : state) benchmark::DoNotOptimize(Broker::load(data));
  if (log == Log::Empty) return;
  static std::map<Log, bool> printed;
  const Extra extra = extra_over_empty(log);
  state.counters["extra_ms"] = extra.ms;
  state.counters["extra_peak_MiB"] = extra.peak_mib;
  if (!std::exchange(printed[log], true))
    std::printf("read-back of a 1 GB log (%s) against an empty one: %+.2f ms, %+.2f MiB peak\n", name, extra.ms,
                extra.peak_mib);
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadWithLog, empty_log, Log::Empty, "empty")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadWithLog, one_gigabyte_of_lines, Log::Lines, "entry lines")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadWithLog, one_gigabyte_line, Log::OneLongLine, "one 1 GB line, then 100 entries")
    ->Unit(benchmark::kMillisecond);
