// Placeholder state until the broker lands: no grants, every access refused.
#include "broker/broker.hpp"

#include <deque>
#include <mutex>
#include <shared_mutex>

#include "text/time_text.hpp"

struct Broker::State {
  std::string data_folder;
  mutable std::shared_mutex grants_lock;
  std::vector<Grant> grants;
  mutable std::mutex ring_lock;
  std::deque<AuditEntry> ring;
};

Broker Broker::load(const std::filesystem::path& data_folder) {
  auto state = std::make_unique<State>();
  state->data_folder = std::filesystem::absolute(data_folder).string();
  return Broker(std::move(state));
}

Broker::Broker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Broker::Broker(Broker&&) noexcept = default;
Broker& Broker::operator=(Broker&&) noexcept = default;
Broker::~Broker() = default;

const std::string& Broker::data_folder() const { return state_->data_folder; }

std::vector<Grant> Broker::grants() const {
  std::shared_lock lock(state_->grants_lock);
  return state_->grants;
}

void Broker::save_grants() const {}

Result<Grant> Broker::grant_add(std::string_view, bool, bool, bool) { return fail("아직 준비되지 않았습니다."); }

std::string Broker::next_grant_id() { return "g0-0"; }

void Broker::edit_grants(const std::function<void(std::vector<Grant>&)>& edit) {
  std::unique_lock lock(state_->grants_lock);
  edit(state_->grants);
}

Decision Broker::check(std::string_view path, Access access) const {
  return Decision{false, std::string(path), access, "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.", std::nullopt};
}

void Broker::audit(std::string_view label, const Decision& decision) {
  AuditEntry entry{text::now_text(), std::string(label), decision.access, decision.path, decision.allowed, decision.reason};
  std::lock_guard lock(state_->ring_lock);
  state_->ring.push_back(std::move(entry));
  while (state_->ring.size() > 400) state_->ring.pop_front();
}

std::vector<AuditEntry> Broker::audit_tail(std::optional<std::uint64_t> n) const {
  std::lock_guard lock(state_->ring_lock);
  const std::uint64_t want = n.value_or(60);
  std::vector<AuditEntry> out;
  for (auto it = state_->ring.rbegin(); it != state_->ring.rend() && out.size() < want; ++it) out.push_back(*it);
  return out;
}
