// The research scan (which lists folders on a second thread) against ripgrep on
// one thread, both on the same CPUs, over a corpus of 4,000 text
// files of about 10 KB in 8 levels of folders, and over real trees made at
// start from the machine's own files, against ripgrep reading exactly the files
// the scan reads: copies of /usr/include and /usr/share/doc, of /usr/share
// (trimmed to a few thousand text files) and of the project's node_modules
// (minified JavaScript with long lines); and the listing of a 500-entry folder.
// Targets: the scan at most as slow as ripgrep on the generated corpus ("ratio"
// <= 1.0), at most 0.6 on the include/doc tree; per file, with ripgrep's fixed
// start-up cost taken off, at most 0.8 on the /usr/share and node_modules
// copies ("per_file_ratio"); at most 1.5 opens per file read ("opens_per_file").
// "scan_cpu_ms" is the CPU time of both the scan's threads.
// Missing a target is reported, never an error.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "text/unicode.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

// Every openat(2) this program makes is counted, so that the opens of one scan
// can be told without tracing it.
namespace {
std::atomic<std::uint64_t> g_opens{0};
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  g_opens.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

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

// CPU time of every thread of this process, in seconds.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times the scan and a ripgrep command in turn, and reports both and their
// ratio; with `rg_fixed` (ripgrep's command over one empty file, timed in the
// same rounds) also the ratio per file with ripgrep's fixed start-up cost taken
// off. The opens of the first scan are counted.
void compare_with_ripgrep(benchmark::State& state, App& app, const char* query, const std::string& rg,
                          const std::string& rg_fixed = {}) {
  double scan_total = 0, scan_cpu_total = 0, rg_total = 0, fixed_total = 0;
  std::uint64_t files = 0, hits = 0, opens = 0;
  bool counted = false;
  for (auto _ : state) {
    const std::uint64_t opens_before = g_opens.load();
    const double cpu_start = process_cpu_seconds();
    const auto scan_start = std::chrono::steady_clock::now();
    auto result = scan_folders(app.broker, query);
    scan_total += seconds_since(scan_start);
    scan_cpu_total += process_cpu_seconds() - cpu_start;
    if (!counted) {
      opens = g_opens.load() - opens_before;
      counted = true;
    }
    if (!result) return state.SkipWithError(result.error().c_str());
    files = result->files_scanned;
    hits = result->hits.size();

    const auto rg_start = std::chrono::steady_clock::now();
    if (std::system(rg.c_str()) != 0) return state.SkipWithError("ripgrep failed or is missing");
    rg_total += seconds_since(rg_start);

    if (rg_fixed.empty()) continue;
    const auto fixed_start = std::chrono::steady_clock::now();
    if (std::system(rg_fixed.c_str()) != 0) return state.SkipWithError("ripgrep failed or is missing");
    fixed_total += seconds_since(fixed_start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scan_ms"] = 1000 * scan_total / n;
  state.counters["scan_cpu_ms"] = 1000 * scan_cpu_total / n;
  state.counters["rg_ms"] = 1000 * rg_total / n;
  state.counters["ratio"] = scan_total / rg_total;
  if (!rg_fixed.empty()) {
    state.counters["rg_fixed_ms"] = 1000 * fixed_total / n;
    state.counters["per_file_ratio"] = scan_total / (rg_total - fixed_total);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["opens_per_file"] = files ? static_cast<double>(opens) / static_cast<double>(files) : 0;
}

void BM_ScanAgainstRipgrep(benchmark::State& state) {
  auto& w = workspace();
  if (!w.granted()) return state.SkipWithError("the broker refused the grants");
  compare_with_ripgrep(state, w.scan_app(), kNeedle,
                       fmt::format("rg -j1 --no-config --fixed-strings --ignore-case --line-number '{}' '{}' > /dev/null",
                                   kNeedle, w.corpus().string()));
}
BENCHMARK(BM_ScanAgainstRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

const std::set<std::string>& skipped_folders() {
  static const std::set<std::string> kSkip{"out", ".git", "dist", "venv", "build", ".next", ".venv", "target",
                                           "vendor", ".cache", ".turbo", "coverage", "__pycache__", "node_modules"};
  return kSkip;
}

bool searched_kind(const std::string& lower_name) {
  static const std::set<std::string> kKinds{"md", "txt", "markdown", "csv", "tsv", "json", "yaml", "yml", "toml",
                                            "ini", "cfg", "log", "html", "htm", "css", "js", "ts", "tsx", "jsx", "py",
                                            "rs", "go", "java", "kt", "c", "h", "cpp", "cs", "rb", "php", "sh", "ps1",
                                            "sql", "xml", "srt", "vtt", "tex", "org", "rst"};
  const std::size_t dot = lower_name.rfind('.');
  return dot != std::string::npos && kKinds.contains(lower_name.substr(dot + 1));
}

// A copy of real files, approved, and the list of files the scan reads there,
// found by the scan's own walk rules; also a one-empty-file list, for timing
// ripgrep's fixed start-up cost.
class RealTree {
 public:
  explicit RealTree(const std::function<void(const stdfs::path&)>& fill) {
    base_ = make_bench_temp_dir();
    tree_ = base_ / "tree";
    stdfs::create_directories(tree_);
    fill(tree_);
    auto net = NetClient::create();
    if (!net) std::abort();
    app_ = std::make_unique<App>(Broker::load(base_ / "data"), std::move(*net));
    granted_ = app_->broker.grant_add(tree_.string(), true, false, false).has_value();
    write_file_list();
    std::ofstream(base_ / "empty.txt");
    empty_list_ = base_ / "empty.list";
    std::ofstream(empty_list_, std::ios::binary) << (base_ / "empty.txt").string() << '\0';
  }
  ~RealTree() {
    std::error_code ec;
    stdfs::remove_all(base_, ec);
  }
  App& app() { return *app_; }
  bool granted() const { return granted_; }
  int files() const { return files_; }
  const stdfs::path& file_list() const { return list_; }
  const stdfs::path& empty_list() const { return empty_list_; }

 private:
  // Breadth first, in the system's order, as the scan walks: skipped folders,
  // searched kinds, files up to 2 MiB that are UTF-8, 4,000 at most.
  void write_file_list() {
    std::string list;
    int& files = files_;
    std::deque<std::pair<stdfs::path, int>> queue{{tree_, 0}};
    while (!queue.empty() && files < 4000) {
      auto [folder, level] = queue.front();
      queue.pop_front();
      if (level > 8) break;
      std::error_code ec;
      for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
        const std::string name = text::to_lower(entry.path().filename().string());
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
          if (!name.starts_with('.') && !skipped_folders().contains(name)) queue.emplace_back(entry.path(), level + 1);
          continue;
        }
        if (!searched_kind(name)) continue;
        if (!entry.is_regular_file(ec) || entry.file_size(ec) > 2'097'152) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!text::is_valid_utf8(bytes)) continue;
        list += entry.path().string();
        list += '\0';
        if (++files == 4000) break;
      }
    }
    list_ = base_ / "files.list";
    std::ofstream(list_, std::ios::binary) << list;
  }

  stdfs::path base_, tree_, list_, empty_list_;
  std::unique_ptr<App> app_;
  bool granted_ = false;
  int files_ = 0;
};

std::string ripgrep_over(const stdfs::path& list, const char* word) {
  return fmt::format("xargs -0 -s 2000000 rg -j1 --no-config --fixed-strings --ignore-case --count '{}' "
                     "< '{}' > /dev/null; true",
                     word, list.string());
}

void compare_on_tree(benchmark::State& state, RealTree& tree, const char* word, const char* targets) {
  if (!tree.granted()) return state.SkipWithError("the broker refused the grant");
  // ripgrep given no file would search the working folder instead.
  if (tree.files() == 0) return state.SkipWithError("the tree has no file the scan reads");
  state.SetLabel(targets);
  compare_with_ripgrep(state, tree.app(), word, ripgrep_over(tree.file_list(), word),
                       ripgrep_over(tree.empty_list(), word));
}

void copy_whole(const char* source, const stdfs::path& to) {
  std::error_code ec;
  stdfs::copy(source, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
}

void BM_ScanRealTreeAgainstRipgrep(benchmark::State& state) {
  static RealTree tree([](const stdfs::path& to) {
    for (const char* source : {"/usr/include", "/usr/share/doc"}) copy_whole(source, to / stdfs::path(source).filename());
  });
  compare_on_tree(state, tree, "reentrant", "target ratio <= 0.6, opens_per_file <= 1.5");
}
BENCHMARK(BM_ScanRealTreeAgainstRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// /usr/share breadth first, as the scan walks it, until a little over the
// scan's 4,000 files of searched kinds are copied. Files of other kinds are
// left empty (the scan only lists them) and links are kept as links.
void copy_usr_share(const stdfs::path& to) {
  constexpr int kTextFiles = 4'400;
  int copied = 0;
  std::deque<std::pair<stdfs::path, stdfs::path>> queue{{"/usr/share", to}};
  while (!queue.empty() && copied < kTextFiles) {
    const auto [from, into] = queue.front();
    queue.pop_front();
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(from, ec)) {
      const stdfs::path target = into / entry.path().filename();
      const std::string name = text::to_lower(entry.path().filename().string());
      if (entry.is_symlink(ec)) {
        stdfs::copy_symlink(entry.path(), target, ec);
      } else if (entry.is_directory(ec)) {
        if (name.starts_with('.') || skipped_folders().contains(name) || !stdfs::create_directory(target, ec)) continue;
        queue.emplace_back(entry.path(), target);
      } else if (!entry.is_regular_file(ec)) {
        continue;
      } else if (searched_kind(name) && entry.file_size(ec) <= 2'097'152) {
        if (stdfs::copy_file(entry.path(), target, ec)) ++copied;
      } else {
        std::ofstream{target};
      }
    }
  }
}

void BM_ScanUsrShareAgainstRipgrep(benchmark::State& state) {
  static RealTree tree(copy_usr_share);
  compare_on_tree(state, tree, "reentrant", "target per_file_ratio <= 0.8, opens_per_file <= 1.5");
}
BENCHMARK(BM_ScanUsrShareAgainstRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The project's own node_modules, under a name the scan does not skip.
void BM_ScanNodeModulesAgainstRipgrep(benchmark::State& state) {
  static RealTree tree([](const stdfs::path& to) {
    std::error_code ec;
    const stdfs::path source = stdfs::canonical(stdfs::path(KELMO_SOURCE_DIR) / "node_modules", ec);
    if (!ec) copy_whole(source.c_str(), to / "packages");
  });
  compare_on_tree(state, tree, "surrogate", "target per_file_ratio <= 0.8, opens_per_file <= 1.5");
}
BENCHMARK(BM_ScanNodeModulesAgainstRipgrep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ListFiveHundredEntries(benchmark::State& state) {
  auto& w = workspace();
  if (!w.granted()) return state.SkipWithError("the broker refused the grants");
  for (auto _ : state) {
    auto listing = list_folder(w.list_app().broker, w.listing().string());
    if (!listing || listing->entries.size() != 500) return state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ListFiveHundredEntries)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
