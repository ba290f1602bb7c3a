#pragma once
// Shared pieces of the benchmarks: a fresh temp folder and an application handle
// with real state whose emitter each benchmark counts in its own way.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "tools/pty/pty_state.hpp"

inline std::filesystem::path make_bench_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelmo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::canonical(pattern);
}

// Tasks run inline and the picker never answers; subclasses count what is emitted.
class BenchHandle : public AppHandle {
 public:
  explicit BenchHandle(const std::filesystem::path& data) {
    auto net = NetClient::create();
    if (!net) throw std::runtime_error(net.error());
    app_ = std::make_unique<App>(Broker::load(data), std::move(*net));
    pty_ = std::make_unique<PtyState>();
  }
  // Terminal threads stop reaching the emitter before the subclass goes.
  ~BenchHandle() override { pty_.reset(); }

  App* app() override { return app_.get(); }
  PtyState* pty() override { return pty_.get(); }
  FolderPickAnswer pick_folder() override { return {FolderPickAnswer::Kind::Lost, ""}; }
  void spawn(std::function<void()> task) override { task(); }

 protected:
  // Subclasses with their own state call this first in their destructor.
  void stop_terminals() { pty_.reset(); }

 private:
  std::unique_ptr<App> app_;
  std::unique_ptr<PtyState> pty_;
};
