#pragma once
// The one connection to the assistant service: HTTP client, base address,
// signed-in account and bearer token, each field under its own lock. Any
// thread may use it; no lock is held across a network wait. Nothing is saved.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/chat_turn.hpp"
#include "net/http_client.hpp"
#include "result.hpp"
#include "text/json.hpp"

class EventEmitter;

inline constexpr std::string_view DEFAULT_SERVER_BASE = KELMO_DEFAULT_SERVER_BASE;

class NetClient {
 public:
  // Builds the HTTP client; the error text when it cannot be built.
  static Result<NetClient> create(Deadlines deadlines = {});

  NetClient(NetClient&&) noexcept;
  NetClient& operator=(NetClient&&) noexcept;
  ~NetClient();

  std::string base() const;
  std::optional<std::string> who() const;

  // Applies the address rule; an accepted new address signs out locally.
  Result<void> set_base(std::string_view text);

  // Adds the bearer token to the request when one is stored. The token is a
  // secret: it goes into the request and nowhere else.
  HttpRequest& authorize(HttpRequest& request) const;

  // Sign-in state changes (sign-in, sign-out, status 401).
  void store_token(std::string token);
  void store_who(std::string who);
  void clear_who();
  void clear_token();

  // GET base+path with the token; the body as JSON, or the error text.
  // Status 401 clears `who` and keeps the token.
  Result<Json> get_json(std::string_view path);
  // The same against a base address the caller took.
  Result<Json> get_json_from(const std::string& base, std::string_view path);

  // POST body to base+path with the token and relay the streamed answer as
  // "chat" events through `emitter`; the turn when the stream ends cleanly.
  Result<ChatTurn> post_stream(EventEmitter& emitter, std::string_view path, const Json& body);

  // Sends a request as built (no token added) through the shared client.
  HttpOutcome send(const HttpRequest& request, const HttpHandlers& handlers) const;

 private:
  struct State;
  explicit NetClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
