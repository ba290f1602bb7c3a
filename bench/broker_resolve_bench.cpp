// Resolving the longest path argument the broker takes: 2,000 short names, all
// missing below a temp folder; 800 steps into an existing folder and back out;
// and refusing a 1 MB argument. Target: about a millisecond at most, growing
// with the length of the path, not with its square.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "broker/path_rules.hpp"

namespace {

std::string longest_path(const std::string& base, std::string_view step) {
  std::string path = base;
  while (path.size() + step.size() <= PATH_ARGUMENT_MAX) path += step;
  return path;
}

void BM_ResolveLongestMissingPath(benchmark::State& state) {
  const auto dir = make_bench_temp_dir();
  const std::string path = longest_path(dir.string(), "/a");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_path(path));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ResolveLongestMissingPath)->Unit(benchmark::kMicrosecond);

void BM_ResolveLongestExistingPath(benchmark::State& state) {
  const auto dir = make_bench_temp_dir();
  std::filesystem::create_directory(dir / "d");
  const std::string path = longest_path(dir.string(), "/d/..");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_path(path));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ResolveLongestExistingPath)->Unit(benchmark::kMicrosecond);

void BM_RefuseMegabytePath(benchmark::State& state) {
  const std::string path = "/tmp" + std::string(1 << 20, '/') + "x";
  for (auto _ : state) benchmark::DoNotOptimize(resolve_path(path));
}
BENCHMARK(BM_RefuseMegabytePath)->Unit(benchmark::kMicrosecond);

}  // namespace
