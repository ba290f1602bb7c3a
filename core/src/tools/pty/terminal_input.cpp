#include "tools/pty/terminal_input.hpp"

#include <string_view>

namespace {
// Keystrokes queued while the terminal is busy go out together, up to this much per chunk.
constexpr std::size_t kJoinedChunk = 64u << 10;
constexpr std::string_view kTooMuchInput = "입력이 너무 많이 밀려 있습니다. 프로그램이 입력을 읽지 않습니다.";
}  // namespace

TerminalInput::TerminalInput(std::unique_ptr<platform::PtyWriter> writer)
    : writer_(std::move(writer)), thread_(&TerminalInput::write_queued, this) {}

TerminalInput::~TerminalInput() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  queued_.notify_all();
  writer_->interrupt();
  thread_.join();
}

Result<void> TerminalInput::push(std::string bytes) {
  if (bytes.empty()) return {};
  {
    std::lock_guard lock(lock_);
    if (bytes.size() > PTY_INPUT_MAX - unwritten_) return fail(std::string(kTooMuchInput));
    unwritten_ += bytes.size();
    if (!chunks_.empty() && chunks_.back().size() + bytes.size() <= kJoinedChunk) chunks_.back() += bytes;
    else chunks_.push_back(std::move(bytes));
  }
  queued_.notify_one();
  return {};
}

std::optional<std::string> TerminalInput::next_chunk() {
  std::unique_lock lock(lock_);
  queued_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
  if (stopping_) return std::nullopt;
  std::string chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return chunk;
}

void TerminalInput::write_queued() {
  while (auto chunk = next_chunk()) {
    std::string_view rest = *chunk;
    while (!rest.empty()) {
      const auto taken = writer_->write_some(rest);
      // Interrupted, or the terminal was hung up: nothing will be written any more.
      if (taken && *taken == 0) return;
      std::lock_guard lock(lock_);
      if (!taken) {
        // The terminal refuses input: what is queued cannot go anywhere either.
        chunks_.clear();
        unwritten_ = 0;
        break;
      }
      unwritten_ -= *taken;
      rest.remove_prefix(*taken);
    }
  }
}
