#include "tools/pty/pty_state.hpp"

#include "app/app_handle.hpp"
#include "text/base64.hpp"

namespace {
constexpr std::string_view kNoTerminal = "터미널이 없습니다.";
}

void RetainedOutput::append(std::string_view bytes) {
  std::lock_guard lock(lock_);
  bytes_.append(bytes);
  if (bytes_.size() > PTY_SCROLLBACK_MAX) bytes_.erase(0, bytes_.size() - PTY_SCROLLBACK_MAX);
}

void TerminalHub::emit(AppHandle& handle, std::string_view event, const OrderedJson& payload) {
  std::shared_lock lock(emit_lock_);
  if (!torn_down_) handle.emit(event, payload);
}

void TerminalHub::mark_ended(const std::string& alias) {
  std::lock_guard lock(map_lock_);
  if (auto it = sessions_.find(alias); it != sessions_.end()) it->second.alive = false;
}

PtyState::PtyState() : hub_(std::make_shared<TerminalHub>()) {}

PtyState::~PtyState() {
  {
    std::unique_lock lock(hub_->emit_lock_);
    hub_->torn_down_ = true;
  }
  std::unordered_map<std::string, PtySession> closing;
  {
    std::lock_guard lock(hub_->map_lock_);
    for (auto& [alias, session] : hub_->sessions_)
      if (session.alive) session.master->hang_up();
    closing.swap(hub_->sessions_);
  }
}

bool PtyState::is_alive(const std::string& alias) const {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  return it != hub_->sessions_.end() && it->second.alive;
}

void PtyState::insert(const std::string& alias, PtySession session) {
  std::lock_guard lock(hub_->map_lock_);
  hub_->sessions_.insert_or_assign(alias, std::move(session));
}

void PtyState::abandon(const std::string& alias) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return;
  it->second.alive = false;
  it->second.master->hang_up();
}

Result<void> PtyState::write(const std::string& alias, std::string_view bytes) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return fail(std::string(kNoTerminal));
  if (auto written = it->second.writer->write_all(bytes); !written) return written;
  return it->second.writer->flush();
}

Result<void> PtyState::resize(const std::string& alias, platform::TermSize size) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return fail(std::string(kNoTerminal));
  return it->second.master->resize(size);
}

std::optional<std::string> PtyState::attach(const std::string& alias) const {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end() || !it->second.alive) return std::nullopt;
  const RetainedOutput& output = *it->second.output;
  std::lock_guard output_lock(output.lock_);
  return text::base64_encode(output.bytes_);
}

std::vector<std::string> PtyState::list() const {
  std::lock_guard lock(hub_->map_lock_);
  std::vector<std::string> aliases;
  for (const auto& [alias, session] : hub_->sessions_)
    if (session.alive) aliases.push_back(alias);
  return aliases;
}
