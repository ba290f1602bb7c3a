#include "net/net_client.hpp"

#include <mutex>
#include <shared_mutex>

struct NetClient::State {
  mutable std::shared_mutex base_lock;
  std::string base = KELMO_DEFAULT_SERVER_BASE;
  mutable std::shared_mutex who_lock;
  std::optional<std::string> who;
};

Result<NetClient> NetClient::create() { return NetClient(std::make_unique<State>()); }

NetClient::NetClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
NetClient::NetClient(NetClient&&) noexcept = default;
NetClient& NetClient::operator=(NetClient&&) noexcept = default;
NetClient::~NetClient() = default;

std::string NetClient::base() const {
  std::shared_lock lock(state_->base_lock);
  return state_->base;
}

std::optional<std::string> NetClient::who() const {
  std::shared_lock lock(state_->who_lock);
  return state_->who;
}
