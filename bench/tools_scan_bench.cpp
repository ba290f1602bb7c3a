// The research scan against ripgrep on one thread, over a corpus of 4,000 text
// files of about 10 KB in 8 levels of folders; and the listing of a 500-entry folder.
// Target: the scan within 1.5 times ripgrep's time (counter "ratio").
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "app/app.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kLevels = 8;
constexpr int kFoldersPerLevel = 10;
constexpr int kFilesPerFolder = 50;  // 8 x 10 x 50 = 4,000 files
constexpr std::size_t kFileBytes = 10'000;
constexpr const char* kNeedle = "Quarterly Forecast";

class Workspace {
 public:
  Workspace() {
    std::string pattern = (stdfs::temp_directory_path() / "kelmo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    base_ = stdfs::canonical(pattern);
    corpus_ = base_ / "corpus";
    listing_ = base_ / "listing";
    build_corpus();
    stdfs::create_directories(listing_);
    for (int i = 0; i < 500; ++i) std::ofstream(listing_ / fmt::format("entry-{:03}.txt", i)) << "x";
    auto net = NetClient::create();
    if (!net) std::abort();
    // Two states, so that the scan walks the corpus alone.
    scan_app_ = std::make_unique<App>(Broker::load(base_ / "data"), std::move(*net));
    auto list_net = NetClient::create();
    if (!list_net) std::abort();
    list_app_ = std::make_unique<App>(Broker::load(base_ / "data-listing"), std::move(*list_net));
    granted_ = scan_app_->broker.grant_add(corpus_.string(), true, false, false).has_value() &&
               list_app_->broker.grant_add(listing_.string(), true, false, false).has_value();
  }
  ~Workspace() {
    std::error_code ec;
    stdfs::remove_all(base_, ec);
  }

  App& scan_app() { return *scan_app_; }
  App& list_app() { return *list_app_; }
  bool granted() const { return granted_; }
  const stdfs::path& corpus() const { return corpus_; }
  const stdfs::path& listing() const { return listing_; }

 private:
  // Mixed Korean and English prose; the needle sits in one file of every 80.
  void build_corpus() {
    static constexpr const char* kWords[] = {"회의록", "정리", "매출", "고객", "다음", "분기", "계획", "검토", "the", "report",
                                             "meeting", "Revenue", "customer", "plan", "review", "notes", "지난", "결과"};
    std::mt19937 random(7);
    stdfs::path parent = corpus_;
    int file_no = 0;
    for (int level = 1; level <= kLevels; ++level) {
      for (int f = 0; f < kFoldersPerLevel; ++f) {
        const stdfs::path folder = parent / fmt::format("level{}-{}", level, f);
        stdfs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i, ++file_no) {
          std::string text;
          while (text.size() < kFileBytes) {
            for (int w = 0; w < 12; ++w) {
              text += kWords[random() % std::size(kWords)];
              text += ' ';
            }
            text += '\n';
          }
          if (file_no % 80 == 0) text += fmt::format("the {} is attached\n", kNeedle);
          std::ofstream(folder / fmt::format("note-{}.md", i)) << text;
        }
      }
      parent /= fmt::format("level{}-0", level);
    }
  }

  stdfs::path base_, corpus_, listing_;
  std::unique_ptr<App> scan_app_, list_app_;
  bool granted_ = false;
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanAgainstRipgrep(benchmark::State& state) {
  auto& w = workspace();
  if (!w.granted()) return state.SkipWithError("the broker refused the grants");
  const std::string rg = fmt::format("rg -j1 --no-config --fixed-strings --ignore-case --line-number '{}' '{}' > /dev/null",
                                     kNeedle, w.corpus().string());
  double scan_total = 0, rg_total = 0;
  std::uint64_t files = 0, hits = 0;
  for (auto _ : state) {
    const auto scan_start = std::chrono::steady_clock::now();
    auto result = scan_folders(w.scan_app(), kNeedle);
    scan_total += seconds_since(scan_start);
    if (!result) return state.SkipWithError(result.error().c_str());
    files = result->files_scanned;
    hits = result->hits.size();

    const auto rg_start = std::chrono::steady_clock::now();
    if (std::system(rg.c_str()) != 0) return state.SkipWithError("ripgrep failed or is missing");
    rg_total += seconds_since(rg_start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scan_ms"] = 1000 * scan_total / n;
  state.counters["rg_ms"] = 1000 * rg_total / n;
  state.counters["ratio"] = scan_total / rg_total;
  state.counters["files"] = static_cast<double>(files);
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ScanAgainstRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ListFiveHundredEntries(benchmark::State& state) {
  auto& w = workspace();
  if (!w.granted()) return state.SkipWithError("the broker refused the grants");
  for (auto _ : state) {
    auto listing = list_folder(w.list_app(), w.listing().string());
    if (!listing || listing->entries.size() != 500) return state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ListFiveHundredEntries)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
