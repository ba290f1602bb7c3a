/*
 * Sends HTTP requests through libcurl. Each send() builds its own easy handle, while cookies,
 * looked-up names and TLS sessions live in one share handle guarded by a mutex per kind of data.
 * During the blocking transfer curl calls the header callback, which finds the final head and
 * tells the caller its status, and then the body callback, which passes decoded chunks on. Both
 * record into one Exchange on the caller's stack, whose outcome is returned.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <mutex>

namespace {

constexpr char kUserAgentText[] = "VarnoKelmoDesktop/0.1";
// curl_easy_setopt is variadic and needs a C string, hence the array; this check keeps it equal to
// the header's constant.
static_assert(std::string_view(kUserAgentText) == USER_AGENT);

std::once_flag global_init_once;
// Kept beside the flag because the initialisation runs once: later create() calls must still see
// that it failed.
CURLcode global_init_result = CURLE_OK;

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// State of one exchange, seen by the two callbacks.
struct Exchange {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  HttpOutcome outcome;
};

// curl calls this once per header line. Returning anything but the full length makes curl abort
// the transfer, which is how a handler's refusal takes effect.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (exchange->outcome.head_arrived || (line != "\r\n" && line != "\n")) return length;
  // A blank line ends a head; 1xx heads are followed by the real one. Later
  // blank lines end trailers.
  long status = 0;
  // For "100 Continue" followed by "200 OK", the first blank line sees 100 and is passed over; the
  // second sees 200 and reports the head.
  curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;
  exchange->outcome.head_arrived = true;
  exchange->outcome.status = status;
  if (exchange->handlers->on_head && !exchange->handlers->on_head(status)) {
    exchange->outcome.stopped = true;
    return 0;
  }
  return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (exchange->handlers->on_body && !exchange->handlers->on_body(std::string_view(data, length))) {
    exchange->outcome.stopped = true;
    return 0;
  }
  return length;
}

}  // namespace

// The share handle holds the cookie store, the name cache and the TLS sessions
// for every handle of the run; curl asks us to lock each part around its use.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  Deadlines deadlines;
  // Indexed by curl's own lock kind; sizing it with CURL_LOCK_DATA_LAST gives each kind a mutex,
  // including the one curl uses for the share itself.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // Cleanup may call the lock functions, so it must happen in the destructor body, while the
  // mutexes still exist.
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // The access kind is ignored: a read takes the mutex exclusively, just as a write does.
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

Result<HttpClient> HttpClient::create(Deadlines deadlines) {
  std::call_once(global_init_once, [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_result != CURLE_OK) return fail(curl_easy_strerror(global_init_result));

  auto shared = std::make_unique<Shared>();
  shared->deadlines = deadlines;
  shared->share = curl_share_init();
  if (!shared->share) return fail("curl_share_init failed");
  // The first error sticks and the later options are skipped; the early return then lets ~Shared
  // free the share handle.
  CURLSHcode rc = CURLSHE_OK;
  for (auto data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
    if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // curl keeps this raw pointer. Shared sits on the heap, so moving the HttpClient leaves the
  // address valid.
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  if (rc != CURLSHE_OK) return fail(curl_share_strerror(rc));
  return HttpClient(std::move(shared));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::send(const HttpRequest& request, const HttpHandlers& handlers) const {
  Exchange exchange;
  exchange.handlers = &handlers;
  CurlEasy easy(curl_easy_init());
  if (!easy) {
    exchange.outcome.failure = "curl_easy_init failed";
    return exchange.outcome;
  }
  exchange.easy = easy.get();
  CURL* h = easy.get();

  // curl adds a form content type to every POST and "Expect" to large ones;
  // neither belongs in our requests unless the caller names them.
  std::vector<std::string> lines{"Expect:"};
  bool names_content_type = false;
  for (const auto& header : request.headers) names_content_type |= header.starts_with("Content-Type:");
  // A name with nothing after the colon tells curl to leave that header out. The test above is
  // case-sensitive, so callers must spell it "Content-Type:".
  if (!names_content_type) lines.emplace_back("Content-Type:");
  lines.insert(lines.end(), request.headers.begin(), request.headers.end());
  CurlList headers;
  for (const auto& line : lines) {
    // On failure append returns null and leaves the old list untouched, so `headers` still owns
    // and frees it.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) {
      exchange.outcome.failure = "out of memory";
      return exchange.outcome;
    }
    (void)headers.release();
    // Append usually returns the same head pointer, so ownership is released first; a plain reset
    // would free the list just extended.
    headers.reset(grown);
  }

  // Zeroed so that an empty text after the transfer means curl wrote no detail.
  std::array<char, CURL_ERROR_SIZE> error_text{};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
  // Keeps curl from using signals for timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine, never saved
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgentText);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(shared_->deadlines.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(shared_->deadlines.request.count()));
  // Also makes curl decompress the answer, so on_body and its size limits count decoded bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is handed over as the answer itself; callers testing for 200 to 299 then treat it
  // as an error.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's answer to CONNECT is no answer of the service.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size must be set before the body is copied, or curl measures it with strlen and stops at
    // a NUL byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // `body` ends with this block, before the transfer starts, so curl needs its own copy.
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    const std::string_view detail(error_text.data());
    // The buffer's text is more specific than the general one for the code, which serves only as a
    // fallback.
    exchange.outcome.failure = detail.empty() ? std::string(curl_easy_strerror(rc)) : std::string(detail);
  }
  return exchange.outcome;
}
