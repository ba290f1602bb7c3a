#include "fake_service.hpp"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace fake {

namespace {

// The engine is per thread, so handlers running at the same time need no lock to draw from it.
std::string random_hex(size_t length) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) out += digits[engine() % 16];
  return out;
}

// gmtime_r fills the caller's own struct, where gmtime would share one static buffer between the
// handler threads.
std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Gives an empty string when the header is missing or of another scheme. That matches no session,
// because login() stores no empty token, and signed_in() checks that fixed_token is not empty
// before comparing.
std::string bearer_token(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  return value.starts_with(prefix) ? value.substr(prefix.size()) : std::string();
}

// The text between the first pair of quotes, else the first word.
std::string search_word(const std::string& message) {
  // The pairs are tried in this order, whatever their position in the message, so a single-quoted
  // text wins over an earlier double-quoted one. A pair with nothing between its quotes, or with
  // no closing quote, falls through to the next. The start is moved by the byte length of the
  // quote, which is three for the curly ones.
  for (const auto& [open, close] : {std::pair{"'", "'"}, {"\"", "\""}, {"‘", "’"}, {"“", "”"}}) {
    const size_t start = message.find(open);
    if (start == std::string::npos) continue;
    const size_t from = start + std::string_view(open).size();
    const size_t end = message.find(close, from);
    if (end != std::string::npos && end > from) return message.substr(from, end - from);
  }
  // Without a space `end` is npos, and substr then gives the whole message.
  const size_t end = message.find(' ');
  return message.substr(0, end);
}

// At most the first `max_bytes` bytes of a UTF-8 text, not cutting a character apart:
// a cut inside one would make the text unwritable as JSON.
std::string utf8_prefix(const std::string& text, size_t max_bytes) {
  // The loop below steps back while the first byte left out is a continuation byte. For "가나" (two
  // characters of three bytes) and a limit of 4, byte 4 is inside the second character, so the end
  // goes back to 3 and "가" is kept.
  size_t end = std::min(text.size(), max_bytes);
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "***" and 32 bits of FNV-1a: enough to tell tokens apart, nothing to sign in with.
std::string fingerprint(std::string_view secret) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : secret) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  static const char digits[] = "0123456789abcdef";
  std::string out = "***";
  // Takes the upper half of the hash, from bits 60-63 down to bits 32-35: eight hex digits.
  for (int shift = 60; shift >= 32; shift -= 4) out += digits[(hash >> shift) & 0xF];
  return out;
}

// A sign-in body with its password masked; one that is not a JSON object is kept whole
// only when it has no password in it to hide.
std::string mask_sign_in(const std::string& body) {
  // Parsing without exceptions gives a discarded value for bad JSON, which is no object and so
  // takes the next line's way. ordered_json keeps the fields in the order they were sent.
  auto parsed = nlohmann::ordered_json::parse(body, nullptr, false);
  if (!parsed.is_object()) return body.find("password") == std::string::npos ? body : "***";
  if (!parsed.contains("password")) return body;
  parsed["password"] = "***";
  return parsed.dump();
}

// Masks the Authorization value and the sign-in password before the record is stored, so
// requests() and /_fake/requests both show the masked forms. The values follow the field order of
// Recorded.
Recorded record_of(const httplib::Request& req) {
  const bool sign_in = req.path == "/api/auth/login";
  return {req.method,
          req.path,
          mask_token(req.get_header_value("Authorization")),
          req.get_header_value("Cookie"),
          req.get_header_value("User-Agent"),
          req.get_header_value("Accept-Encoding"),
          sign_in ? mask_sign_in(req.body) : req.body};
}

// Header names are compared without regard to case, as HTTP has it, since a script may spell them
// in any way.
bool has_content_encoding(const Answer& answer) {
  return std::ranges::any_of(answer.headers,
                             [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Encoding") == 0; });
}

// Must count exactly what write_pieces() sends, repeats included, because send() announces this
// number as the body's length.
size_t body_size(const Answer& answer) {
  size_t total = 0;
  for (const auto& piece : answer.pieces) total += piece.bytes.size() * piece.repeat;
  return total;
}

// Deflates in gzip form; `feed` hands each input in turn and says when it is the last one.
template <typename Feed>
std::string deflate_gzip(Feed feed) {
  z_stream stream{};
  // Window bits of 15 plus 16 ask zlib for the largest window and a gzip header and trailer
  // instead of the zlib ones.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  char buffer[64 * 1024];
  bool last = false;
  while (!last) {
    // `feed` sets `last` by reference before it returns, so the flush mode below already fits this
    // input. The bytes it returns must stay valid until it is called again.
    const std::string_view input = feed(last);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means zlib may hold more, so deflate runs again until it leaves room.
    // Only then is the input used up, or, with Z_FINISH, the trailer written.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// A scripted chunk {"text": T, "repeat": N} (nothing else in it): T written N times. Its
// count, or nothing for any other chunk.
std::optional<size_t> repeated_chunk(const Json& chunk) {
  if (!chunk.is_object() || !chunk.contains("text") || !chunk["text"].is_string()) return std::nullopt;
  if (chunk.size() == 1) return 1;
  // Any other field, or a repeat that is negative, fractional or not a number, makes this an
  // ordinary chunk, which control() sends as its JSON text. A repeat of 0 is accepted and adds
  // nothing.
  if (chunk.size() != 2 || !chunk.contains("repeat") || !chunk["repeat"].is_number_unsigned()) return std::nullopt;
  return chunk["repeat"].get<size_t>();
}

// Adds `times` copies of a text as few pieces: copies are joined into runs of about 64 KiB,
// so a million small events go out as a few hundred writes, not a million. The pause comes
// once, before the first copy.
void add_repeated(std::vector<Piece>& pieces, const std::string& text, size_t times,
                  std::chrono::milliseconds pause) {
  if (text.empty() || times == 0) return;
  // A text longer than 64 KiB still gets one copy per run. For 10 bytes 20000 times, a run holds
  // 6553 copies: it is written 3 times (19659 copies), and the last 341 copies go out as a piece
  // of 3410 bytes.
  const size_t per_run = std::min(times, std::max<size_t>(1, (64 * 1024) / text.size()));
  std::string run;
  for (size_t i = 0; i < per_run; ++i) run += text;
  pieces.push_back({run, pause, times / per_run});
  if (times % per_run != 0) pieces.push_back({run.substr(0, (times % per_run) * text.size()), {}, 1});
}

struct Message {
  std::string role;
  std::string content;
};

// A conversation held in memory only. Its title is cut from the message that opened it, and its
// messages stand in the order they were added.
struct Conversation {
  std::string id;
  std::string title;
  std::string updated_at;
  std::vector<Message> messages;
};

}  // namespace

std::string gzip(std::string_view bytes) {
  return deflate_gzip([bytes](bool& last) {
    last = true;
    return bytes;
  });
}

// Compresses `times` copies of the unit without holding them all in memory. With an empty unit or
// zero times, the first feed is empty and already the last, which gives a valid gzip stream of no
// bytes.
std::string gzip_repeated(std::string_view unit, std::size_t times) {
  // The unit is fed as a run of copies of about 64 KiB: the same bytes, far fewer calls.
  const size_t per_run = unit.empty() ? 1 : std::max<size_t>(1, (64 * 1024) / unit.size());
  std::string run;
  for (size_t i = 0; i < std::min(per_run, times); ++i) run += unit;
  size_t left = unit.empty() ? 0 : times;
  return deflate_gzip([&](bool& last) {
    // The last feed may be shorter than a run; `run` holds whole copies, so a prefix of `now`
    // units is the right bytes.
    const size_t now = std::min(left, per_run);
    left -= now;
    last = left == 0;
    return std::string_view(run).substr(0, now * unit.size());
  });
}

// Keeps the scheme readable and replaces what follows the first space: "Bearer abc" becomes
// "Bearer ***" and eight hex digits. Equal tokens give equal marks, so records can still be
// compared. A missing credential stays empty and so differs from a masked one.
std::string mask_token(std::string_view credential) {
  if (credential.empty()) return "";
  const size_t space = credential.find(' ');
  if (space == std::string_view::npos) return fingerprint(credential);
  return std::string(credential.substr(0, space + 1)) + fingerprint(credential.substr(space + 1));
}

Answer Answer::json(int status, const Json& body) { return raw(status, "application/json", body.dump()); }

Answer Answer::raw(int status, std::string content_type, std::string body) {
  Answer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.pieces.push_back({std::move(body), std::chrono::milliseconds(0)});
  return answer;
}

// Keeps each chunk as its own piece, so that send() can write them separately. Status and content
// type stay at the defaults of Answer.
Answer Answer::stream(std::vector<std::string> chunks) {
  Answer answer;
  for (auto& chunk : chunks) answer.pieces.push_back({std::move(chunk), std::chrono::milliseconds(0)});
  return answer;
}

// The empty line at the end is what closes an event for the reader. One data line is enough,
// because dump() without indentation escapes line breaks inside strings. `line_end` lets a caller
// write the stream with another line ending.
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

// The server, its listener thread and all state behind FakeService. `lock` guards the fields below
// it, except the atomic counter. Handlers run on the server's threads while the test calls the
// public methods from its own.
struct FakeService::Impl {
  httplib::Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex lock;
  std::condition_variable stopping_changed;
  // Set by stop() and not cleared again, so from then on pause() returns false at once.
  bool stopping = false;
  std::deque<Recorded> recorded;  // the last REQUESTS_KEPT
  // Answers waiting per path, whatever the method. Each is used once, in the order queued.
  std::map<std::string, std::deque<Answer>> scripts;
  ChatMode chat_mode = ChatMode::Demo;
  UsageForm usage_form = UsageForm::Percent;
  std::string password = "demo";
  std::string fixed_token;  // empty: a new token per sign-in
  // Set when the fixed token signs out and cleared by the next successful sign-in. Without it the
  // fixed token would go on being accepted after a logout, as signed_in() takes it even with no
  // session.
  bool fixed_token_signed_out = false;
  std::map<std::string, std::string> sessions;  // token -> e-mail
  // Tokens in the order they were issued; signing out does not remove them.
  std::vector<std::string> tokens;
  std::vector<Conversation> conversations;
  // A run is added when chat() asks for a tool and removed once its results are answered, so the
  // same run id works once.
  std::map<std::string, std::string> runs;  // run id -> conversation id
  std::atomic<unsigned> counter{0};

  // Waits, unless the service is stopping; false when it is.
  bool pause(std::chrono::milliseconds length) {
    // The caller must not hold `lock`, or this would deadlock. The predicate is tested before
    // waiting too, so a stop that came earlier is not missed; its value is what wait_for returns,
    // hence the negation.
    std::unique_lock guard(lock);
    return !stopping_changed.wait_for(guard, length, [this] { return stopping; });
  }

  // Writes the pieces with their pauses; false when the service stops or the client has gone.
  bool write_pieces(const Answer& answer, httplib::DataSink& sink) {
    // The pause comes once per piece, not once per repeat. An empty piece writes nothing but still
    // waits, so it can hold an answer open.
    for (const auto& piece : answer.pieces) {
      if (piece.pause_before.count() > 0 && !pause(piece.pause_before)) return false;
      for (size_t i = 0; i < piece.repeat && !piece.bytes.empty(); ++i)
        if (!sink.write(piece.bytes.data(), piece.bytes.size())) return false;
    }
    return true;
  }

  // Picks one of three ways to write the answer: announced length for an encoded body, one plain
  // body, or chunks. Call it without `lock` when the answer has pauses, since pause() takes it.
  void send(const Answer& answer, httplib::Response& res) {
    if (answer.pause_before_head.count() > 0 && !pause(answer.pause_before_head)) return;
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    const size_t size = body_size(answer);
    if (has_content_encoding(answer) && size > 0) {
      // httplib compresses a plain or chunked body the client accepts gzip for, even one
      // already encoded; a body of announced length it writes as it is. A cut announces
      // one byte more than is sent.
      const size_t announced = answer.cut_off ? size + 1 : size;
      // The provider runs after send() has returned, so it holds its own copy of the answer. It
      // writes the whole body in one call, ignoring the offset and length it is given, and returns
      // false for a cut so that the connection ends one byte short.
      res.set_content_provider(announced, answer.content_type.c_str(),
                               [this, answer](size_t, size_t, httplib::DataSink& sink) {
                                 return write_pieces(answer, sink) && !answer.cut_off;
                               });
      return;
    }
    bool chunked = answer.cut_off;
    // A pause or a repeat needs writing piece by piece; joining the pieces below would lose both.
    for (const auto& piece : answer.pieces) chunked |= piece.pause_before.count() > 0 || piece.repeat != 1;
    chunked |= answer.content_type == "text/event-stream" && answer.pieces.size() > 1;
    if (!chunked) {
      std::string body;
      for (const auto& piece : answer.pieces) body += piece.bytes;
      // A 204 has no body, so nothing is set for it.
      if (answer.status != 204) res.set_content(body, answer.content_type.c_str());
      return;
    }
    res.set_chunked_content_provider(answer.content_type, [this, answer](size_t, httplib::DataSink& sink) {
      // Returning false without sink.done() leaves out the closing chunk, so the client sees a
      // body that broke off. done() is what ends it properly.
      if (!write_pieces(answer, sink) || answer.cut_off) return false;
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

  // Records, then routes. Scripted answers come before the sign-in check, so a script can answer
  // any path without a token; when its queue runs dry the path goes back to the built-in
  // behaviour.
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    std::optional<Answer> scripted;
    {
      std::lock_guard guard(lock);
      recorded.push_back(record_of(req));
      if (recorded.size() > REQUESTS_KEPT) recorded.pop_front();
      auto it = scripts.find(req.path);
      if (it != scripts.end() && !it->second.empty()) {
        // The answer is moved out under the lock and sent after it is released: send() may pause,
        // which takes the same lock and lets other requests be served meanwhile.
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    if (scripted) return send(*scripted, res);
    if (req.path.starts_with("/_fake/")) return control(req, res);

    if (req.method == "POST" && req.path == "/api/auth/login") return login(req, res);
    if (req.method == "POST" && req.path == "/api/auth/logout") return logout(req, res);
    // Sign-in and sign-out are handled above because they must work without a session. Everything
    // below needs one, so an unknown path gives 401 before it gives 404.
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
      // Control requests are recorded like the others and left out only here; requests() returns
      // them too.
      for (const auto& r : recorded)
        if (!r.path.starts_with("/_fake/"))
          list.push_back({{"method", r.method}, {"path", r.path}, {"authorization", r.authorization},
                          {"cookie", r.cookie}, {"body", r.body}});
      res.set_content(list.dump(), "application/json");
      return;
    }
    // A missing path turns into null and is refused below, while missing chunks or headers count
    // as empty.
    const Json body = Json::parse(req.body, nullptr, false);
    if (req.method != "POST" || req.path != "/_fake/script" || !body.is_object() ||
        !body.value("path", Json()).is_string() || !body.value("chunks", Json::array()).is_array() ||
        !body.value("headers", Json::object()).is_object())
      return send_json(res, 400, {{"error", "POST /_fake/script {path, status, contentType, chunks (texts or "
                                            "{text, repeat}), pauseMs, cutOff, pauseBeforeHeadMs, headers, byteChunks}"}});
    Answer answer;
    // value() throws when a field is there with the wrong type, and the exception handler then
    // answers 500. The answer is queued only at the end, so nothing half-built is left behind.
    answer.status = body.value("status", 200);
    answer.content_type = body.value("contentType", std::string("text/event-stream"));
    const std::chrono::milliseconds pause(body.value("pauseMs", 0));
    for (const auto& chunk : body.value("chunks", Json::array())) {
      if (const auto repeat = repeated_chunk(chunk)) {
        add_repeated(answer.pieces, chunk["text"].get<std::string>(), *repeat, pause);
        continue;
      }
      // A string goes out as it is, anything else as its JSON text. Each chunk has its own pause
      // before it.
      answer.pieces.push_back({chunk.is_string() ? chunk.get<std::string>() : chunk.dump(), pause});
    }
    // Bytes that are no text (JSON strings cannot carry them), as lists of numbers.
    for (const auto& chunk : body.value("byteChunks", Json::array())) {
      std::string bytes;
      // Only the low eight bits are kept, and anything that is not an unsigned number becomes a
      // zero byte. These pieces follow all the text chunks.
      for (const auto& byte : chunk) bytes += static_cast<char>(byte.is_number_unsigned() ? byte.get<unsigned>() & 0xFF : 0);
      answer.pieces.push_back({std::move(bytes), pause});
    }
    answer.cut_off = body.value("cutOff", false);
    answer.pause_before_head = std::chrono::milliseconds(body.value("pauseBeforeHeadMs", 0));
    // items() only refers to its object, so the headers need a named copy that outlives the loop.
    const Json headers = body.value("headers", Json::object());
    for (const auto& [name, value] : headers.items())
      answer.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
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
    // Held to the end, so checking the password and storing the session are one step. The checks
    // in the next line run left to right: the fields are read only once the body is known to have
    // them.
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
    // signed_in() goes by the bearer token alone; a cookie sent back shows up only in the record.
    res.set_header("Set-Cookie", "kelmo_sid=" + random_hex(16) + "; Path=/; HttpOnly");
    res.set_content(Json{{"token", token}, {"user", {{"email", body["email"]}}}}.dump(), "application/json");
  }

  // Reached without a sign-in check, so an unknown or missing token is answered with success as
  // well.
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
    // Two shapes of the same kind of answer: percentages given outright, or amounts from which the
    // client works them out, here 5 of 20, that is 25 percent.
    if (form == UsageForm::Percent)
      return send_json(res, 200, {{"usage", {{"usedPercent", 12.5}, {"remainingPercent", 87.5}}}, {"plan", "demo"}});
    send_json(res, 200, {{"budget", {{"spentUsd", 5}, {"limitUsd", 20}}}, {"plan", "demo"}});
  }

  void conversation_list(httplib::Response& res) {
    Json list = Json::array();
    {
      std::lock_guard guard(lock);
      // Walks backwards, so the conversation made last comes first; a later message in an older
      // one does not move it up.
      for (auto it = conversations.rbegin(); it != conversations.rend(); ++it)
        list.push_back({{"id", it->id}, {"title", it->title}, {"updated_at", it->updated_at}});
    }
    send_json(res, 200, {{"conversations", list}});
  }

  void conversation(const std::string& id, httplib::Response& res) {
    Json messages = Json::array();
    {
      std::lock_guard guard(lock);
      // The pointer is good only while the lock is held, since a new conversation may move the
      // vector's elements.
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
    // Takes the lock itself, so chat() has to call it before locking.
    std::lock_guard guard(lock);
    Conversation* found = nullptr;
    for (auto& c : conversations)
      if (!wanted_id.empty() && c.id == wanted_id) found = &c;
    if (!found) {
      // An id that is not known is not taken over: the new conversation gets its own, which the
      // client learns from the "meta" event.
      std::string id = "c";
      id += random_hex(12);
      conversations.push_back({std::move(id), utf8_prefix(content, 60), "", {}});
      // Taken after push_back, which may have moved the elements.
      found = &conversations.back();
    }
    found->messages.push_back({role, content});
    found->updated_at = utc_now_text();
    return found->id;
  }

  // One endless-loop step: it asks for a tool again under fresh ids, "run-1" and "tu-1" first,
  // then 2 and so on. The run is not put into `runs`, as tool_results() does not look there in
  // this mode.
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
    // An id that is missing or not a string becomes an empty one, which starts a new conversation.
    const Json id = body.value("conversationId", Json());
    const std::string conversation_id = remember(id.is_string() ? id.get<std::string>() : "", "user", message);

    std::lock_guard guard(lock);
    if (chat_mode == ChatMode::ToolLoop) {
      res.set_content(sse_block("meta", {{"conversationId", conversation_id}}) + tool_loop_round(), "text/event-stream");
      return;
    }
    std::optional<Json> tool_use;
    // The folder word is tested first, so a message with both words lists the folders.
    if (message.find("폴더") != std::string::npos) {
      tool_use = Json{{"name", "list_allowed_folders"}, {"input", Json::object()}};
    } else if (message.find("찾") != std::string::npos) {
      tool_use = Json{{"name", "search_files"}, {"input", {{"query", search_word(message)}}}};
    }
    std::string stream = sse_block("meta", {{"conversationId", conversation_id}});
    if (tool_use) {
      const std::string run = "run-" + random_hex(8);
      // Ties the run to the conversation, so that tool_results() knows where to add its reply. No
      // assistant message is stored until then.
      runs[run] = conversation_id;
      (*tool_use)["toolUseId"] = "tu-" + random_hex(8);
      (*tool_use)["runId"] = run;
      stream += sse_block("delta", {{"text", "잠시만요, 확인해 볼게요."}});
      stream += sse_block("tool_use", *tool_use) + sse_block("awaiting_tools", {{"runId", run}});
    } else {
      const std::string reply = "안녕하세요! 로컬 시험용 켈모입니다. 보내신 말은 \"" + message +
                                "\" 입니다. '폴더'를 물으면 허용된 폴더를, '찾아 줘'라고 하면 자료를 찾아 봅니다.";
      stream += sse_block("delta", {{"text", "안녕하세요! "}});
      // The first delta's words are cut from the front of the reply, so the two deltas joined
      // equal the text stored in the conversation.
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
    // Results are taken only for a run that chat() opened and that is still unanswered.
    const auto found = runs.find(run.get<std::string>());
    if (found == runs.end()) {
      res.status = 400;
      res.set_content(Json{{"error", "알 수 없는 실행입니다."}}.dump(), "application/json");
      return;
    }
    std::string reply;
    // All results go into one reply, each cut to 1500 bytes at a character's edge. An entry that
    // is no object makes value() throw and gives a 500; the run is erased only after this loop, so
    // it can still be answered.
    for (const auto& result : body["results"]) {
      const std::string content = result.value("content", "");
      reply += result.value("isError", false) ? "도구가 거절되었습니다: " : "도구 결과입니다:\n";
      reply += utf8_prefix(content, 1500);
      reply += "\n";
    }
    for (auto& c : conversations)
      if (c.id == found->second) c.messages.push_back({"assistant", reply});
    // Comes after the last use of found->second, which the erase destroys.
    runs.erase(found);
    res.set_content(sse_block("delta", {{"text", reply}}) + sse_block("done", Json::object()), "text/event-stream");
  }
};

// One handler takes any path for GET and POST, so the routing is left to dispatch() and unknown
// paths are recorded too.
FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->dispatch(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  // An exception from a handler, such as a JSON field of the wrong type, becomes a 500 with an
  // HTML body rather than the JSON the other errors carry.
  impl_->server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("<html><body>fake service fault</body></html>", "text/html");
  });
}

// A thread still joinable when destroyed would end the program, so the listener is joined here if
// it was not before.
FakeService::~FakeService() { stop(); }

// Binds before the thread starts, so a port that cannot be had is reported as false and port() is
// right on return. Port 0 lets the system choose a free one.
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

// Blocks until the listener ends; returns at once if the service was not started or is already
// joined.
void FakeService::serve_forever() {
  if (impl_->listener.joinable()) impl_->listener.join();
}

// The order matters: paused handlers are woken first, as the join would otherwise wait for their
// pauses to run out. The flag changes under the lock so that no waiter misses it between its test
// and its sleep. A second call finds nothing to join.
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

// Adds to the same queue as POST /_fake/script, behind whatever is already waiting for that path.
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

// An empty token brings back a new random one per sign-in. Sessions already open stay valid.
void FakeService::set_fixed_token(std::string token) {
  std::lock_guard guard(impl_->lock);
  impl_->fixed_token = std::move(token);
}

// Returns a copy, so the caller can read it while requests go on arriving. It holds at most the
// last REQUESTS_KEPT.
std::vector<Recorded> FakeService::requests() const {
  std::lock_guard guard(impl_->lock);
  return {impl_->recorded.begin(), impl_->recorded.end()};
}

std::vector<Recorded> FakeService::requests_to(std::string_view path) const {
  std::vector<Recorded> out;
  // requests() does the locking; taking the lock here as well would deadlock.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

// These are the tokens themselves, not the masked forms found in the records.
std::vector<std::string> FakeService::issued_tokens() const {
  std::lock_guard guard(impl_->lock);
  return impl_->tokens;
}

}  // namespace fake
