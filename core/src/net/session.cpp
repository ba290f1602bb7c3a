/*
 * Signs in and out and keeps the app's session state in step with the service. The centre is
 * check_session, which requests /api/usage, records the result in App and emits the same result as
 * an event. Signing in runs it once the new token and name are stored, and the loop runs it again
 * after each interval. Signing out records and emits the signed-out state directly, without asking
 * the service.
 */
#include "net/session.hpp"

#include <fmt/format.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "app/event_names.hpp"
#include "net/json_body.hpp"
#include "net/response_error.hpp"

namespace {

// Matches on wording: the first phrase is part of what unreachable_text produces, so rewording
// that message also means changing this test. Errors that match neither phrase pass through
// unchanged.
std::string probe_reason(const std::string& error) {
  if (error.find("닿지 못했습니다") != std::string::npos) return "인터넷 연결이 없거나 서버에 닿지 못합니다.";
  if (error.find("로그인") != std::string::npos) return std::string(kSignInNeeded);
  return error;
}

}  // namespace

Result<void> auth_login(AppHandle& handle, App& app, const std::string& email, const std::string& password) {
  OrderedJson body = OrderedJson::object();
  body["email"] = email;
  body["password"] = password;
  const HttpRequest request{"POST", fmt::format("{}/api/auth/login", app.net.base()),
                            {"Content-Type: application/json"}, text::dump_compact(body)};
  std::string answer;
  const HttpOutcome outcome = app.net.send(request, {nullptr, [&answer](std::string_view chunk) { answer.append(chunk); }});

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  // An error body that broke off is withheld, so the message comes from the status.
  if (outcome.status < 200 || outcome.status > 299)
    return fail(response_error_text(outcome.status, outcome.failure ? std::string_view() : std::string_view(answer)));
  if (!outcome.failure) {
    const auto value = parse_json_body(answer);
    if (value && value->is_object()) {
      const auto token = value->find("token");
      if (token != value->end() && token->is_string()) app.net.store_token(token->get<std::string>());
    }
  }
  // Must precede check_session, which reads the name back through who() for the event it emits.
  // The result of that check does not change what this function returns.
  app.net.store_who(email);
  check_session(handle);
  return {};
}

void auth_logout(AppHandle& handle, App& app) {
  HttpRequest request{"POST", fmt::format("{}/api/auth/logout", app.net.base()), {}, std::string()};
  // Done while the token is still stored; it is cleared only after the request has been sent.
  app.net.authorize(request);
  // The answer's head is all we wait for; its status and body do not matter.
  app.net.send(request, {[](long) { return false; }, nullptr});
  app.net.clear_who();
  app.net.clear_token();
  app.set_session(false, std::string(kSignInNeeded));
  handle.emit(events::kSession, to_json(SessionStatus{false, std::string(kSignInNeeded), std::nullopt}));
}

SessionStatus check_session(AppHandle& handle) {
  App* app = handle.app();
  // Without an App there is nothing to record, and no event is emitted either.
  if (!app) return {false, std::string(kSignInNeeded), std::nullopt};
  SessionStatus status;
  const auto usage = app->net.get_json("/api/usage");
  if (usage) {
    status.ok = true;
  } else {
    status.reason = probe_reason(usage.error());
  }
  app->set_session(status.ok, status.reason);
  status.who = app->net.who();
  handle.emit(events::kSession, to_json(status));
  return status;
}

void run_session_loop(AppHandle& handle, std::chrono::milliseconds interval, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    check_session(handle);
    std::unique_lock guard(lock);
    // The predicate is constantly false, so a spurious wakeup does not cause an early probe; the
    // wait ends on the interval or a stop request. The mutex guards no data and exists only
    // because the wait needs a lock.
    wake.wait_for(guard, stop, interval, [] { return false; });
  }
}

std::chrono::milliseconds session_check_interval(const char* probe_seconds) {
  if (!probe_seconds) return SESSION_CHECK_INTERVAL;
  const std::string_view text(probe_seconds);
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be a number from 1 to 3600: "90" gives 90 seconds, while "90s", "0" and
  // "3601" give the default.
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 3600)
    return SESSION_CHECK_INTERVAL;
  return std::chrono::seconds(seconds);
}

void session_loop(AppHandle& handle) {
  // A test setting only; the program itself always probes every 60 seconds.
  const auto interval = session_check_interval(std::getenv("KELMO_SESSION_PROBE_SECONDS"));
  // A default stop token can never be stopped: the loop ends with the process.
  run_session_loop(handle, interval, std::stop_token());
}
