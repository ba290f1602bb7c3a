#include "platform/posix/running_writes.hpp"

#include <unistd.h>

#include <utility>

namespace platform {

RunningWrites::Write::Write(Write&& other) noexcept
    : writes_(std::exchange(other.writes_, nullptr)), id_(other.id_) {}

RunningWrites::Write::~Write() {
  if (!writes_) return;
  {
    std::lock_guard lock(writes_->lock_);
    writes_->running_.erase(id_);
  }
  writes_->ended_.notify_all();
}

bool RunningWrites::Write::new_file_made(int folder, std::string name) {
  std::lock_guard lock(writes_->lock_);
  if (writes_->given_up_) return false;
  auto& running = writes_->running_.at(id_);
  running.folder = folder;
  running.new_file = std::move(name);
  return true;
}

void RunningWrites::Write::new_file_gone() {
  std::lock_guard lock(writes_->lock_);
  writes_->running_.at(id_).new_file.clear();
}

bool RunningWrites::Write::given_up() const {
  std::lock_guard lock(writes_->lock_);
  return writes_->given_up_;
}

std::optional<RunningWrites::Write> RunningWrites::begin() {
  std::lock_guard lock(lock_);
  if (closing_) return std::nullopt;
  const std::uint64_t id = next_id_++;
  running_.emplace(id, Running{});
  return Write(*this, id);
}

bool RunningWrites::close(std::chrono::steady_clock::duration patience) {
  std::unique_lock lock(lock_);
  closing_ = true;
  if (ended_.wait_for(lock, patience, [&] { return running_.empty(); })) return true;
  given_up_ = true;
  // A writer whose rename came first has left nothing of that name to remove; one
  // whose rename comes later finds no new file, and its target keeps the old content.
  for (auto& [id, running] : running_) {
    if (running.new_file.empty()) continue;
    (void)::unlinkat(running.folder, running.new_file.c_str(), 0);
    running.new_file.clear();
  }
  return false;
}

RunningWrites& running_writes() {
  // Never destroyed: writers on detached threads may still report while the process ends.
  static auto* const writes = new RunningWrites();
  return *writes;
}

}  // namespace platform
