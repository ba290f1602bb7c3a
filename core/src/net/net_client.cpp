/*
 * Holds the connection state behind one pointer and gives access to it by copy. Readers take a
 * shared lock, copy the field and let go; writers take the exclusive lock. No method here holds
 * two of these locks at once, so there is no lock order to keep. Requests are built from such
 * copies and sent after the locks are released.
 */
#include "net/net_client.hpp"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "net/address_rule.hpp"

// Lives on the heap because a shared_mutex cannot be moved; moving a NetClient only hands over the
// pointer and leaves the source unusable.
struct NetClient::State {
  HttpClient client;
  mutable std::shared_mutex base_lock;
  std::string base{DEFAULT_SERVER_BASE};
  mutable std::shared_mutex who_lock;
  std::optional<std::string> who;
  mutable std::shared_mutex token_lock;
  std::optional<std::string> token;

  explicit State(HttpClient http) : client(std::move(http)) {}
};

Result<NetClient> NetClient::create(Deadlines deadlines) {
  KELMO_TRY(client, HttpClient::create(deadlines));
  return NetClient(std::make_unique<State>(std::move(*client)));
}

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

Result<void> NetClient::set_base(std::string_view text) {
  KELMO_TRY(address, normalise_server_address(text));
  // Compares normalised text, so adding a trailing '/' is no change. base() takes base_lock itself
  // and must not be called while the exclusive lock below is held.
  const bool changed = base() != *address;
  {
    std::unique_lock lock(state_->base_lock);
    state_->base = std::move(*address);
  }
  // Setting the same address again keeps the sign-in.
  if (changed) {
    clear_who();
    clear_token();
  }
  return {};
}

HttpRequest& NetClient::authorize(HttpRequest& request) const {
  std::optional<std::string> token;
  {
    std::shared_lock lock(state_->token_lock);
    token = state_->token;
  }
  // Without a token the request goes out unchanged, with no empty header.
  if (token) request.headers.push_back(fmt::format("Authorization: Bearer {}", *token));
  return request;
}

void NetClient::store_token(std::string token) {
  std::unique_lock lock(state_->token_lock);
  state_->token = std::move(token);
}

void NetClient::store_who(std::string who) {
  std::unique_lock lock(state_->who_lock);
  state_->who = std::move(who);
}

void NetClient::clear_who() {
  std::unique_lock lock(state_->who_lock);
  state_->who.reset();
}

void NetClient::clear_token() {
  std::unique_lock lock(state_->token_lock);
  state_->token.reset();
}

HttpOutcome NetClient::send(const HttpRequest& request, const HttpHandlers& handlers) const {
  return state_->client.send(request, handlers);
}
