#pragma once
// Sign-in, sign-out and the session probe that keeps the session status of
// App in step with the service.
#include <chrono>
#include <stop_token>
#include <string>

#include "app/session_status.hpp"
#include "result.hpp"

class App;
class AppHandle;

inline constexpr std::chrono::milliseconds SESSION_CHECK_INTERVAL = std::chrono::seconds(60);

// Test setting: KELMO_SESSION_PROBE_SECONDS (whole seconds, 1 to 3600) shortens the
// pause between probes so end-to-end tests can watch the lock come and go.
// Anything else, or no value, keeps SESSION_CHECK_INTERVAL.
std::chrono::milliseconds session_check_interval(const char* probe_seconds);

// Signs in; on a 2xx answer stores the token (when given) and the e-mail, then probes.
Result<void> auth_login(AppHandle& handle, App& app, const std::string& email, const std::string& password);
// Tells the service, then forgets the sign-in whatever the answer; never fails.
void auth_logout(AppHandle& handle, App& app);

// Probes the session with an authorised usage request, writes the session
// status and sends the "session" event.
SessionStatus check_session(AppHandle& handle);

// Probes at once, then again SESSION_CHECK_INTERVAL (or the test setting
// above, read once here) after each probe ends, for the life of the program.
// Start it once, as a detached task.
void session_loop(AppHandle& handle);
// The same loop with its pause given, ending when `stop` is requested.
void run_session_loop(AppHandle& handle, std::chrono::milliseconds interval, std::stop_token stop);
