/*
 * Keeps the session as an atomic flag plus a reason text behind a shared lock. While the flag is
 * on, the gate returns without locking. While it is off, the gate builds a refusal from the
 * reason, has the broker audit it under the caller's label and returns that same text.
 */
#include "app/app.hpp"

#include <fmt/format.h>

#include <mutex>

#include "app/session_status.hpp"

App::App(Broker broker_state, NetClient net_client) : broker(std::move(broker_state)), net(std::move(net_client)) {}

void App::set_session(bool ok, std::string text) {
  session_ok_.store(ok);
  std::unique_lock lock(reason_lock_);
  session_reason_ = std::move(text);
}

std::string App::session_reason() const {
  std::shared_lock lock(reason_lock_);
  return session_reason_;
}

std::optional<std::string> App::session_gate(std::string_view label) {
  if (session_ok_.load()) return std::nullopt;
  std::string refusal;
  {
    // The lock covers only the read of the reason, so set_session need not wait for the audit
    // below.
    std::shared_lock lock(reason_lock_);
    refusal = fmt::format("잠겨 있습니다. {}", session_reason_);
  }
  const Decision decision{false, "(연결 없음)", Access::Read, refusal, std::nullopt};
  broker.audit(label, decision);
  return refusal;
}

OrderedJson to_json(const SessionStatus& status) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = status.ok;
  j["reason"] = status.reason;
  j["who"] = status.who ? OrderedJson(*status.who) : OrderedJson(nullptr);
  return j;
}

SessionStatus session_status(App& app) {
  SessionStatus status;
  status.ok = app.session_ok_.load();
  std::shared_lock lock(app.reason_lock_);
  status.reason = app.session_reason_;
  status.who = app.net.who();
  return status;
}
