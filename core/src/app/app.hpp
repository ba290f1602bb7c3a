#pragma once
// The application state handed to every command: broker, server client, session status.
#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "broker/broker.hpp"
#include "net/net_client.hpp"

struct SessionStatus;

inline constexpr std::string_view kSignInNeeded = "로그인이 필요합니다.";

class App {
 public:
  App(Broker broker, NetClient net);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Broker broker;
  NetClient net;

  // Sets the flag first, then the text: a reader in between sees the new flag with the old text.
  void set_session(bool ok, std::string text);
  // None while the session is on; otherwise the refusal text, recorded under `label`.
  std::optional<std::string> session_gate(std::string_view label);

  bool session_ok() const { return session_ok_.load(); }
  std::string session_reason() const;

 private:
  friend SessionStatus session_status(App& app);
  mutable std::shared_mutex reason_lock_;
  std::string session_reason_{kSignInNeeded};
  std::atomic<bool> session_ok_{false};
};
