// kelmo-fake-service: the local assistant service as a program of its own.
//   kelmo-fake-service [--port N] [--mode demo|tool-loop] [--usage percent|budget] [--password P] [--token T]
// Listens on 127.0.0.1 only, prints its address, and serves until SIGINT or SIGTERM.
// Tests script it over HTTP: POST /_fake/script {"path", "status", "contentType",
// "chunks": [texts], "byteChunks": [[byte numbers]], "pauseMs", "cutOff", "pauseBeforeHeadMs",
// "headers": {name: value}}
// queues one answer for a path. A chunk may be {"text": T, "repeat": N}: T written N times
// (sent in runs of about 64 KiB, "pauseMs" once before the first), so a long answer is
// scripted without sending it whole; GET /_fake/requests lists the last 1,000 requests
// received, tokens and passwords masked (see fake::mask_token). --token T hands out T at
// every sign-in and accepts it from the start, so a client stays signed in when the
// service is stopped and started again.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_service.hpp"

namespace {

int usage_error(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--port N] [--mode demo|tool-loop] [--usage percent|budget] [--password P] [--token T]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8787;
  fake::FakeService service;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage_error(argv[0]);
    const std::string value = argv[++i];
    if (flag == "--port") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || n < 0 || n > 65535) return usage_error(argv[0]);
      port = static_cast<int>(n);
    } else if (flag == "--mode" && (value == "demo" || value == "tool-loop")) {
      service.set_chat_mode(value == "demo" ? fake::ChatMode::Demo : fake::ChatMode::ToolLoop);
    } else if (flag == "--usage" && (value == "percent" || value == "budget")) {
      service.set_usage_form(value == "percent" ? fake::UsageForm::Percent : fake::UsageForm::Budget);
    } else if (flag == "--password") {
      service.set_password(value);
    } else if (flag == "--token" && !value.empty()) {
      service.set_fixed_token(value);
    } else {
      return usage_error(argv[0]);
    }
  }

  // Block the stop signals before any thread starts, then wait for one here.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (!service.start(port)) {
    std::fprintf(stderr, "kelmo-fake-service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("kelmo-fake-service listening on %s\n", service.base().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  service.stop();
  return 0;
}
