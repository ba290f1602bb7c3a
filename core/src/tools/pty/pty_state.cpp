/*
 * Keeps the terminal sessions by alias and passes input, sizes and acknowledgements on to them.
 * The hub holds the state under two locks: one for the session map, the other for the flag that
 * stops events at teardown. Sessions are ended on pointers copied or moved out of the map, after
 * its lock is released. An ended session stays in the map, marked not alive, until it is replaced
 * or everything is hung up.
 */
#include "tools/pty/pty_state.hpp"

#include <algorithm>

#include "events/event_emitter.hpp"
#include "text/base64.hpp"

namespace {

constexpr std::string_view kNoTerminal = "터미널이 없습니다.";

// Hangs the terminal up and stops the session's threads from sending anything.
void end_session(OutputFlow& flow, platform::PtyMaster& master) {
  // Closing the flow first wakes a reader waiting for room and makes record_sent refuse further
  // output before the hang-up.
  flow.close();
  master.hang_up();
}

}  // namespace

void TerminalHub::emit(EventEmitter& handle, std::string_view event, const OrderedJson& payload) {
  // Held shared through the whole emit: senders do not block one another, while hang_up_all's
  // exclusive lock waits for those under way. Once it has set the flag, no event leaves through
  // the hub.
  std::shared_lock lock(emit_lock_);
  if (!torn_down_) handle.emit(event, payload);
}

void TerminalHub::emit_output(EventEmitter& handle, std::string_view alias, std::string_view bytes) {
  std::shared_lock lock(emit_lock_);
  if (!torn_down_) handle.emit_terminal_output(alias, bytes);
}

void TerminalHub::mark_ended(const std::string& alias, const OutputFlow& flow) {
  {
    std::lock_guard lock(map_lock_);
    const auto it = sessions_.find(alias);
    // The flow's address tells apart sessions that used the same alias, so a late report from a
    // replaced one does not mark its successor as ended.
    if (it != sessions_.end() && it->second.flow.get() == &flow) it->second.alive = false;
  }
  session_ended_.notify_all();
}

PtyState::PtyState() : hub_(std::make_shared<TerminalHub>()) {}

PtyState::~PtyState() {
  // Zero patience closes the terminals without waiting for their programs; the multiplexer server
  // is ended after that.
  hang_up_all(std::chrono::milliseconds::zero());
  multiplexer_.end();
}

void PtyState::hang_up_all(std::chrono::milliseconds patience) {
  {
    std::unique_lock lock(hub_->emit_lock_);
    hub_->torn_down_ = true;
  }
  std::vector<std::pair<std::shared_ptr<OutputFlow>, std::shared_ptr<platform::PtyMaster>>> hanging;
  {
    std::lock_guard lock(hub_->map_lock_);
    for (const auto& [alias, session] : hub_->sessions_) hanging.emplace_back(session.flow, session.master);
  }
  for (const auto& [flow, master] : hanging) end_session(*flow, *master);
  // Closing a terminal gives its shell the end of its input and the kernel's own
  // SIGHUP: either, before or while the shell passes our SIGHUP on to its jobs,
  // ends it without or partway through that. So the terminals close only once
  // their programs have gone, or when the patience runs out.
  std::unordered_map<std::string, PtySession> closing;
  {
    std::unique_lock lock(hub_->map_lock_);
    // The wait gives up the map lock, which mark_ended needs to clear `alive`. An empty map passes
    // at once, so a second call does not wait.
    hub_->session_ended_.wait_for(lock, patience, [&] {
      return std::none_of(hub_->sessions_.begin(), hub_->sessions_.end(),
                          [](const auto& entry) { return entry.second.alive; });
    });
    // `closing` outlives this block, so the sessions are destroyed after the map lock is released.
    closing.swap(hub_->sessions_);
  }
}

bool PtyState::is_alive(const std::string& alias) const {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  return it != hub_->sessions_.end() && it->second.alive;
}

void PtyState::end_ended(const std::string& alias) {
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<platform::PtyMaster> master;
  {
    std::lock_guard lock(hub_->map_lock_);
    const auto it = hub_->sessions_.find(alias);
    // A session that is still alive is left alone; abandon is the one that ends it regardless.
    if (it == hub_->sessions_.end() || it->second.alive) return;
    flow = it->second.flow;
    master = it->second.master;
  }
  end_session(*flow, *master);
}

void PtyState::insert(const std::string& alias, PtySession session) {
  std::optional<PtySession> replaced;
  {
    std::lock_guard lock(hub_->map_lock_);
    auto [it, inserted] = hub_->sessions_.try_emplace(alias);
    // The old session is moved out before its slot is refilled and ended only after the lock is
    // released. By then the alias already leads to the new session.
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(session);
  }
  if (replaced) end_session(*replaced->flow, *replaced->master);
}

void PtyState::abandon(const std::string& alias) {
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<platform::PtyMaster> master;
  {
    std::lock_guard lock(hub_->map_lock_);
    const auto it = hub_->sessions_.find(alias);
    if (it == hub_->sessions_.end()) return;
    // Cleared here rather than when the program ends, so list and attach leave the session out at
    // once, though its entry remains.
    it->second.alive = false;
    flow = it->second.flow;
    master = it->second.master;
  }
  end_session(*flow, *master);
}

Result<void> PtyState::write(const std::string& alias, std::string bytes) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return fail(std::string(kNoTerminal));
  return it->second.input->push(std::move(bytes));
}

Result<void> PtyState::resize(const std::string& alias, platform::TermSize size) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return fail(std::string(kNoTerminal));
  return it->second.master->resize(size);
}

Result<void> PtyState::acknowledge(const std::string& alias, std::uint64_t bytes) {
  std::lock_guard lock(hub_->map_lock_);
  const auto it = hub_->sessions_.find(alias);
  if (it == hub_->sessions_.end()) return fail(std::string(kNoTerminal));
  it->second.flow->acknowledge(bytes);
  return {};
}

std::optional<std::string> PtyState::attach(const std::string& alias) const {
  std::shared_ptr<const RetainedOutput> output;
  {
    std::lock_guard lock(hub_->map_lock_);
    const auto it = hub_->sessions_.find(alias);
    if (it == hub_->sessions_.end() || !it->second.alive) return std::nullopt;
    // The shared pointer keeps the output alive if the session is replaced meanwhile, so the
    // copying and encoding can run without holding up other commands on the map lock.
    output = it->second.output;
  }
  return text::base64_encode(output->snapshot());
}

std::vector<std::string> PtyState::list() const {
  std::lock_guard lock(hub_->map_lock_);
  std::vector<std::string> aliases;
  for (const auto& [alias, session] : hub_->sessions_)
    if (session.alive) aliases.push_back(alias);
  return aliases;
}
