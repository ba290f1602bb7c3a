#include "fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace fake {

namespace {

std::string random_hex(size_t length) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) out += digits[engine() % 16];
  return out;
}

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string bearer_token(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  return value.starts_with(prefix) ? value.substr(prefix.size()) : std::string();
}

// The text between the first pair of quotes, else the first word.
std::string search_word(const std::string& message) {
  for (const auto& [open, close] : {std::pair{"'", "'"}, {"\"", "\""}, {"‘", "’"}, {"“", "”"}}) {
    const size_t start = message.find(open);
    if (start == std::string::npos) continue;
    const size_t from = start + std::string_view(open).size();
    const size_t end = message.find(close, from);
    if (end != std::string::npos && end > from) return message.substr(from, end - from);
  }
  const size_t end = message.find(' ');
  return message.substr(0, end);
}

// The first 60 bytes of a message, not cutting a character apart.
std::string title_of(const std::string& message) {
  size_t end = std::min<size_t>(message.size(), 60);
  while (end > 0 && end < message.size() && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return message.substr(0, end);
}

struct Message {
  std::string role;
  std::string content;
};

struct Conversation {
  std::string id;
  std::string title;
  std::string updated_at;
  std::vector<Message> messages;
};

}  // namespace

Answer Answer::json(int status, const Json& body) { return raw(status, "application/json", body.dump()); }

Answer Answer::raw(int status, std::string content_type, std::string body) {
  Answer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.pieces.push_back({std::move(body), std::chrono::milliseconds(0)});
  return answer;
}

Answer Answer::stream(std::vector<std::string> chunks) {
  Answer answer;
  for (auto& chunk : chunks) answer.pieces.push_back({std::move(chunk), std::chrono::milliseconds(0)});
  return answer;
}

std::string sse_block(std::string_view event, const Json& data, std::string_view line_end) {
  std::string block = "event: ";
  block += event;
  block += line_end;
  block += "data: ";
  block += data.dump();
  block += line_end;
  block += line_end;
  return block;
}

struct FakeService::Impl {
  httplib::Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex lock;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<Recorded> recorded;
  std::map<std::string, std::deque<Answer>> scripts;
  ChatMode chat_mode = ChatMode::Demo;
  UsageForm usage_form = UsageForm::Percent;
  std::string password = "demo";
  std::string fixed_token;  // empty: a new token per sign-in
  bool fixed_token_signed_out = false;
  std::map<std::string, std::string> sessions;  // token -> e-mail
  std::vector<std::string> tokens;
  std::vector<Conversation> conversations;
  std::map<std::string, std::string> runs;  // run id -> conversation id
  std::atomic<unsigned> counter{0};

  // Waits, unless the service is stopping; false when it is.
  bool pause(std::chrono::milliseconds length) {
    std::unique_lock guard(lock);
    return !stopping_changed.wait_for(guard, length, [this] { return stopping; });
  }

  void send(const Answer& answer, httplib::Response& res) {
    if (answer.pause_before_head.count() > 0 && !pause(answer.pause_before_head)) return;
    res.status = answer.status;
    bool chunked = answer.cut_off;
    for (const auto& piece : answer.pieces) chunked |= piece.pause_before.count() > 0 || piece.repeat != 1;
    chunked |= answer.content_type == "text/event-stream" && answer.pieces.size() > 1;
    if (!chunked) {
      std::string body;
      for (const auto& piece : answer.pieces) body += piece.bytes;
      if (answer.status != 204) res.set_content(body, answer.content_type.c_str());
      return;
    }
    res.set_chunked_content_provider(answer.content_type, [this, answer](size_t, httplib::DataSink& sink) {
      for (const auto& piece : answer.pieces) {
        if (piece.pause_before.count() > 0 && !pause(piece.pause_before)) return false;
        for (size_t i = 0; i < piece.repeat && !piece.bytes.empty(); ++i)
          if (!sink.write(piece.bytes.data(), piece.bytes.size())) return false;
      }
      if (answer.cut_off) return false;
      sink.done();
      return true;
    });
  }

  void send_json(httplib::Response& res, int status, const Json& body) { send(Answer::json(status, body), res); }

  std::optional<std::string> signed_in(const httplib::Request& req) {
    std::lock_guard guard(lock);
    const std::string token = bearer_token(req);
    const auto it = sessions.find(token);
    if (it != sessions.end()) return it->second;
    if (!fixed_token.empty() && token == fixed_token && !fixed_token_signed_out) return std::string("e2e@varno.kr");
    return std::nullopt;
  }

  void dispatch(const httplib::Request& req, httplib::Response& res) {
    std::optional<Answer> scripted;
    {
      std::lock_guard guard(lock);
      recorded.push_back({req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("Cookie"),
                          req.get_header_value("User-Agent"), req.get_header_value("Accept-Encoding"), req.body});
      auto it = scripts.find(req.path);
      if (it != scripts.end() && !it->second.empty()) {
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    if (scripted) return send(*scripted, res);
    if (req.path.starts_with("/_fake/")) return control(req, res);

    if (req.method == "POST" && req.path == "/api/auth/login") return login(req, res);
    if (req.method == "POST" && req.path == "/api/auth/logout") return logout(req, res);
    if (!signed_in(req)) return send_json(res, 401, {{"error", "로그인이 필요합니다."}});
    if (req.method == "GET" && req.path == "/api/usage") return usage(res);
    if (req.method == "GET" && req.path == "/api/conversations") return conversation_list(res);
    if (req.method == "GET" && req.path.starts_with("/api/conversations/"))
      return conversation(req.path.substr(std::string_view("/api/conversations/").size()), res);
    if (req.method == "POST" && req.path == "/api/chat") return chat(req, res);
    if (req.method == "POST" && req.path == "/api/chat/tool-results") return tool_results(req, res);
    send_json(res, 404, {{"error", "없는 주소입니다."}});
  }

  // For tests that drive the standalone program: POST /_fake/script queues an
  // answer, GET /_fake/requests lists what was asked so far.
  void control(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.path == "/_fake/requests") {
      Json list = Json::array();
      std::lock_guard guard(lock);
      for (const auto& r : recorded)
        if (!r.path.starts_with("/_fake/"))
          list.push_back({{"method", r.method}, {"path", r.path}, {"authorization", r.authorization},
                          {"cookie", r.cookie}, {"body", r.body}});
      res.set_content(list.dump(), "application/json");
      return;
    }
    const Json body = Json::parse(req.body, nullptr, false);
    if (req.method != "POST" || req.path != "/_fake/script" || !body.is_object() ||
        !body.value("path", Json()).is_string() || !body.value("chunks", Json::array()).is_array())
      return send_json(res, 400, {{"error", "POST /_fake/script {path, status, contentType, chunks, pauseMs, cutOff, pauseBeforeHeadMs}"}});
    Answer answer;
    answer.status = body.value("status", 200);
    answer.content_type = body.value("contentType", std::string("text/event-stream"));
    const std::chrono::milliseconds pause(body.value("pauseMs", 0));
    for (const auto& chunk : body.value("chunks", Json::array()))
      answer.pieces.push_back({chunk.is_string() ? chunk.get<std::string>() : chunk.dump(), pause});
    answer.cut_off = body.value("cutOff", false);
    answer.pause_before_head = std::chrono::milliseconds(body.value("pauseBeforeHeadMs", 0));
    {
      std::lock_guard guard(lock);
      scripts[body["path"].get<std::string>()].push_back(std::move(answer));
    }
    send_json(res, 200, {{"ok", true}});
  }

  void login(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    const bool well_formed = body.is_object() && body.value("email", Json()).is_string() &&
                             body.value("password", Json()).is_string();
    std::lock_guard guard(lock);
    if (!well_formed || body["email"].get<std::string>().empty() || body["password"] != password) {
      res.status = 401;
      res.set_content(Json{{"error", "이메일 또는 비밀번호가 맞지 않습니다."}}.dump(), "application/json");
      return;
    }
    const std::string token = fixed_token.empty() ? "tok-" + random_hex(32) : fixed_token;
    fixed_token_signed_out = false;
    sessions[token] = body["email"].get<std::string>();
    tokens.push_back(token);
    res.set_header("Set-Cookie", "kelmo_sid=" + random_hex(16) + "; Path=/; HttpOnly");
    res.set_content(Json{{"token", token}, {"user", {{"email", body["email"]}}}}.dump(), "application/json");
  }

  void logout(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard guard(lock);
      const std::string token = bearer_token(req);
      sessions.erase(token);
      if (!fixed_token.empty() && token == fixed_token) fixed_token_signed_out = true;
    }
    send_json(res, 200, {{"ok", true}});
  }

  void usage(httplib::Response& res) {
    UsageForm form;
    {
      std::lock_guard guard(lock);
      form = usage_form;
    }
    if (form == UsageForm::Percent)
      return send_json(res, 200, {{"usage", {{"usedPercent", 12.5}, {"remainingPercent", 87.5}}}, {"plan", "demo"}});
    send_json(res, 200, {{"budget", {{"spentUsd", 5}, {"limitUsd", 20}}}, {"plan", "demo"}});
  }

  void conversation_list(httplib::Response& res) {
    Json list = Json::array();
    {
      std::lock_guard guard(lock);
      for (auto it = conversations.rbegin(); it != conversations.rend(); ++it)
        list.push_back({{"id", it->id}, {"title", it->title}, {"updated_at", it->updated_at}});
    }
    send_json(res, 200, {{"conversations", list}});
  }

  void conversation(const std::string& id, httplib::Response& res) {
    Json messages = Json::array();
    {
      std::lock_guard guard(lock);
      const Conversation* found = nullptr;
      for (const auto& c : conversations)
        if (c.id == id) found = &c;
      if (!found) {
        res.status = 404;
        res.set_content(Json{{"error", "대화를 찾을 수 없습니다."}}.dump(), "application/json");
        return;
      }
      for (const auto& m : found->messages) messages.push_back({{"role", m.role}, {"content", m.content}});
    }
    send_json(res, 200, {{"id", id}, {"messages", messages}});
  }

  // Adds a message to a conversation (made when the id is unknown or none); its id.
  std::string remember(const std::string& wanted_id, const std::string& role, const std::string& content) {
    std::lock_guard guard(lock);
    Conversation* found = nullptr;
    for (auto& c : conversations)
      if (!wanted_id.empty() && c.id == wanted_id) found = &c;
    if (!found) {
      std::string id = "c";
      id += random_hex(12);
      conversations.push_back({std::move(id), title_of(content), "", {}});
      found = &conversations.back();
    }
    found->messages.push_back({role, content});
    found->updated_at = utc_now_text();
    return found->id;
  }

  std::string tool_loop_round() {
    const unsigned n = ++counter;
    const std::string run = "run-" + std::to_string(n);
    return sse_block("tool_use", {{"toolUseId", "tu-" + std::to_string(n)},
                                  {"name", "list_allowed_folders"},
                                  {"input", Json::object()},
                                  {"runId", run}}) +
           sse_block("awaiting_tools", {{"runId", run}});
  }

  void chat(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("message", Json()).is_string())
      return send_json(res, 400, {{"error", "메시지가 없습니다."}});
    const std::string message = body["message"];
    const Json id = body.value("conversationId", Json());
    const std::string conversation_id = remember(id.is_string() ? id.get<std::string>() : "", "user", message);

    std::lock_guard guard(lock);
    if (chat_mode == ChatMode::ToolLoop) {
      res.set_content(sse_block("meta", {{"conversationId", conversation_id}}) + tool_loop_round(), "text/event-stream");
      return;
    }
    std::optional<Json> tool_use;
    if (message.find("폴더") != std::string::npos) {
      tool_use = Json{{"name", "list_allowed_folders"}, {"input", Json::object()}};
    } else if (message.find("찾") != std::string::npos) {
      tool_use = Json{{"name", "search_files"}, {"input", {{"query", search_word(message)}}}};
    }
    std::string stream = sse_block("meta", {{"conversationId", conversation_id}});
    if (tool_use) {
      const std::string run = "run-" + random_hex(8);
      runs[run] = conversation_id;
      (*tool_use)["toolUseId"] = "tu-" + random_hex(8);
      (*tool_use)["runId"] = run;
      stream += sse_block("delta", {{"text", "잠시만요, 확인해 볼게요."}});
      stream += sse_block("tool_use", *tool_use) + sse_block("awaiting_tools", {{"runId", run}});
    } else {
      const std::string reply = "안녕하세요! 로컬 시험용 켈모입니다. 보내신 말은 \"" + message +
                                "\" 입니다. '폴더'를 물으면 허용된 폴더를, '찾아 줘'라고 하면 자료를 찾아 봅니다.";
      stream += sse_block("delta", {{"text", "안녕하세요! "}});
      stream += sse_block("delta", {{"text", reply.substr(std::string_view("안녕하세요! ").size())}});
      stream += sse_block("done", Json::object());
      for (auto& c : conversations)
        if (c.id == conversation_id) c.messages.push_back({"assistant", reply});
    }
    res.set_content(stream, "text/event-stream");
  }

  void tool_results(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    const Json run = body.is_object() ? body.value("runId", Json()) : Json();
    if (!run.is_string() || !body.value("results", Json()).is_array())
      return send_json(res, 400, {{"error", "도구 결과 형식이 아닙니다."}});
    std::lock_guard guard(lock);
    if (chat_mode == ChatMode::ToolLoop) {
      res.set_content(tool_loop_round(), "text/event-stream");
      return;
    }
    const auto found = runs.find(run.get<std::string>());
    if (found == runs.end()) {
      res.status = 400;
      res.set_content(Json{{"error", "알 수 없는 실행입니다."}}.dump(), "application/json");
      return;
    }
    std::string reply;
    for (const auto& result : body["results"]) {
      const std::string content = result.value("content", "");
      reply += result.value("isError", false) ? "도구가 거절되었습니다: " : "도구 결과입니다:\n";
      reply += content.substr(0, 1500);
      reply += "\n";
    }
    for (auto& c : conversations)
      if (c.id == found->second) c.messages.push_back({"assistant", reply});
    runs.erase(found);
    res.set_content(sse_block("delta", {{"text", reply}}) + sse_block("done", Json::object()), "text/event-stream");
  }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->dispatch(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("<html><body>fake service fault</body></html>", "text/html");
  });
}

FakeService::~FakeService() { stop(); }

bool FakeService::start(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return false;
  } else {
    if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
    impl_->port = port;
  }
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only ends a server that is already listening.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeService::serve_forever() {
  if (impl_->listener.joinable()) impl_->listener.join();
}

void FakeService::stop() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
  }
  impl_->stopping_changed.notify_all();
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int FakeService::port() const { return impl_->port; }
std::string FakeService::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeService::script(const std::string& path, Answer answer) {
  std::lock_guard guard(impl_->lock);
  impl_->scripts[path].push_back(std::move(answer));
}

void FakeService::set_chat_mode(ChatMode mode) {
  std::lock_guard guard(impl_->lock);
  impl_->chat_mode = mode;
}

void FakeService::set_usage_form(UsageForm form) {
  std::lock_guard guard(impl_->lock);
  impl_->usage_form = form;
}

void FakeService::set_password(std::string password) {
  std::lock_guard guard(impl_->lock);
  impl_->password = std::move(password);
}

void FakeService::set_fixed_token(std::string token) {
  std::lock_guard guard(impl_->lock);
  impl_->fixed_token = std::move(token);
}

std::vector<Recorded> FakeService::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->recorded;
}

std::vector<Recorded> FakeService::requests_to(std::string_view path) const {
  std::vector<Recorded> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::vector<std::string> FakeService::issued_tokens() const {
  std::lock_guard guard(impl_->lock);
  return impl_->tokens;
}

}  // namespace fake
