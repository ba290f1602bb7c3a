#include "app/session.hpp"

#include <fmt/format.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "events/event_names.hpp"
#include "net/answer_limits.hpp"
#include "net/json_body.hpp"
#include "net/response_error.hpp"

namespace {

std::string probe_reason(const std::string& error) {
  if (error.find("닿지 못했습니다") != std::string::npos) return "인터넷 연결이 없거나 서버에 닿지 못합니다.";
  if (error.find("로그인") != std::string::npos) return std::string(kSignInNeeded);
  return error;
}

}  // namespace

namespace {

// The token goes into a header line of every later request: an empty one, or
// one holding a control character (a line break above all), cannot.
bool usable_as_header_value(std::string_view token) {
  if (token.empty()) return false;
  for (const unsigned char c : token)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

Result<void> auth_login(AppHandle& handle, App& app, const std::string& email, const std::string& password) {
  OrderedJson body = OrderedJson::object();
  body["email"] = email;
  body["password"] = password;
  const HttpRequest request{"POST", fmt::format("{}/api/auth/login", app.net.base()),
                            {"Content-Type: application/json"}, text::dump_compact(body)};
  bool success = false;
  LimitedBody answer(JSON_BODY_MAX);
  LimitedBody error_body(ERROR_BODY_MAX);
  const HttpOutcome outcome = app.net.send(request, {[&](long status) {
                                                       success = status >= 200 && status <= 299;
                                                       return true;
                                                     },
                                                     [&](std::string_view chunk) {
                                                       return success ? answer.append(chunk) : error_body.append(chunk);
                                                     }});

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  if (!success) return fail(response_error_text(outcome, error_body));
  if (!outcome.failure) {
    const auto value = parse_json_body(answer.bytes());
    if (value && value->is_object()) {
      const auto token = value->find("token");
      if (token != value->end() && token->is_string()) {
        const auto& text = token->get_ref<const std::string&>();
        if (!usable_as_header_value(text))
          return fail(unreadable_text(text.empty() ? "토큰이 비어 있습니다" : "토큰에 제어 문자가 있습니다"));
        app.net.store_token(text);
      }
    }
  }
  app.net.store_who(email);
  check_session(handle);
  return {};
}

void auth_logout(AppHandle& handle, App& app) {
  HttpRequest request{"POST", fmt::format("{}/api/auth/logout", app.net.base()), {}, std::string()};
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
  if (!app) return {false, std::string(kSignInNeeded), std::nullopt};
  SessionStatus status;
  const std::string base = app->net.base();
  const auto usage = app->net.get_json_from(base, "/api/usage");
  // The answer of an address no longer in use says nothing of the session now:
  // it is dropped, and the next probe asks the new address.
  if (app->net.base() != base) return session_status(*app);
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
    wake.wait_for(guard, stop, interval, [] { return false; });
  }
}

std::chrono::milliseconds session_check_interval(const char* probe_seconds) {
  if (!probe_seconds) return SESSION_CHECK_INTERVAL;
  const std::string_view text(probe_seconds);
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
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
