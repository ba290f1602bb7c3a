#pragma once
// A local assistant service for tests and local runs. It speaks the service's
// contract on 127.0.0.1: sign-in with a token and a cookie, sign-out, usage,
// conversations, and chat answers as event streams. Without a script it acts
// as a small Korean demo assistant; tests script exact answers per path.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

using Json = nlohmann::json;

// One piece of a body, written `repeat` times after a pause.
struct Piece {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
  size_t repeat = 1;
};

// A scripted answer. A body with pauses or a cut is sent chunk by chunk.
struct Answer {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<Piece> pieces;
  bool cut_off = false;                            // close the connection after the pieces
  std::chrono::milliseconds pause_before_head{0};  // wait before the head is sent
  // Sent as given. A body with its own Content-Encoding goes out byte for byte, never compressed again.
  std::vector<std::pair<std::string, std::string>> headers;

  static Answer json(int status, const Json& body);
  static Answer raw(int status, std::string content_type, std::string body);
  // Each text is sent as its own chunk.
  static Answer stream(std::vector<std::string> chunks);
};

// One event block: "event: {name}", "data: {json}" and a blank line, with `line_end` between lines.
std::string sse_block(std::string_view event, const Json& data, std::string_view line_end = "\n");

// A body in gzip form, for answers sent with "Content-Encoding: gzip".
std::string gzip(std::string_view bytes);
// gzip of `unit` written `times` times, made without holding the whole text.
std::string gzip_repeated(std::string_view unit, std::size_t times);

// What the request log keeps of a credential: "***" and a short fingerprint of it,
// the same for the same token, so a test can tell which one was sent. A scheme word
// is kept: mask_token("Bearer " + t) == "Bearer " + mask_token(t), as recorded.
std::string mask_token(std::string_view credential);

// A request as the service saw it, with its secrets masked.
struct Recorded {
  std::string method;
  std::string path;
  std::string authorization;  // mask_token of the header's value, empty when absent
  std::string cookie;
  std::string user_agent;
  std::string accept_encoding;
  std::string body;  // a sign-in's password reads "***"
};

enum class ChatMode {
  Demo,      // answers in Korean; asks for list_allowed_folders or search_files when the message calls for it
  ToolLoop,  // every answer asks for one more tool, without end
};

enum class UsageForm { Percent, Budget };

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Listens on 127.0.0.1 at `port` (0: a free one). False when it cannot bind.
  bool start(int port = 0);
  // Blocks serving until stop() (for the standalone program).
  void serve_forever();
  void stop();
  int port() const;
  // "http://127.0.0.1:{port}"
  std::string base() const;

  // Queues an answer for an exact path; queued answers are used once each, in
  // order, before the built-in behaviour, and without any sign-in check.
  void script(const std::string& path, Answer answer);
  void set_chat_mode(ChatMode mode);
  void set_usage_form(UsageForm form);
  // The password every account signs in with (default "demo").
  void set_password(std::string password);
  // Every sign-in gets this token, and it is valid from the start until a sign-out,
  // so a client stays signed in across a restart of the service.
  void set_fixed_token(std::string token);

  // The last REQUESTS_KEPT requests, oldest first.
  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests_to(std::string_view path) const;
  static constexpr std::size_t REQUESTS_KEPT = 1000;
  // Tokens handed out so far, unmasked.
  std::vector<std::string> issued_tokens() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
