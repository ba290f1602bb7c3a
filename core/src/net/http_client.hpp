#pragma once
// The HTTP client shared by every request of the run: one in-memory cookie
// store, the User-Agent, the deadlines, gzip and verified TLS. Each exchange
// runs on the calling thread and hands the answer over as it arrives.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

inline constexpr std::string_view USER_AGENT = "VarnoKelmoDesktop/0.1";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT = std::chrono::seconds(300);

struct Deadlines {
  // Name lookup, TCP connect and TLS handshake.
  std::chrono::milliseconds connect = CONNECT_TIMEOUT;
  // The whole exchange, from sending the request to the end of the body.
  std::chrono::milliseconds request = REQUEST_TIMEOUT;
};

struct HttpRequest {
  std::string method;                // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // POST body; none sends an empty one
};

// How an exchange ended.
struct HttpOutcome {
  bool head_arrived = false;  // the final (non-1xx) head was received
  long status = 0;            // valid when head_arrived
  // The client's description when the exchange did not end cleanly.
  std::optional<std::string> failure;
  bool stopped = false;  // a handler ended the exchange (`failure` then says so too)
};

struct HttpHandlers {
  // The final head has arrived; false ends the exchange there.
  std::function<bool(long status)> on_head;
  // One piece of the decoded body, in order; false ends the exchange there, so
  // nothing more is received or decompressed.
  std::function<bool(std::string_view chunk)> on_body;
};

class HttpClient {
 public:
  static Result<HttpClient> create(Deadlines deadlines);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends the request and blocks until the answer has ended or failed.
  HttpOutcome send(const HttpRequest& request, const HttpHandlers& handlers) const;

 private:
  struct Shared;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};
