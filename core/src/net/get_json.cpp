/*
 * Fetches a JSON answer with one GET. The head handler decides which of two capped bodies the
 * chunks fill, and once the exchange is over the outcome is checked step by step before anything
 * is parsed.
 */
#include <fmt/format.h>

#include "net/answer_limits.hpp"
#include "net/json_body.hpp"
#include "net/net_client.hpp"
#include "net/response_error.hpp"

// base() returns a copy, so the URL and the later 401 comparison use the same address even if it
// is changed meanwhile.
Result<Json> NetClient::get_json(std::string_view path) { return get_json_from(base(), path); }

Result<Json> NetClient::get_json_from(const std::string& base, std::string_view path) {
  HttpRequest request{"GET", fmt::format("{}{}", base, path), {}, std::nullopt};
  authorize(request);

  // Set by the head handler, which runs before the first chunk arrives.
  bool success = false;
  LimitedBody body(JSON_BODY_MAX);
  LimitedBody error_body(ERROR_BODY_MAX);
  const HttpHandlers handlers{
      [&](long status) {
        success = status >= 200 && status <= 299;
        // A 401 of an address no longer in use says nothing of the sign-in made since.
        if (status == 401 && this->base() == base) clear_who();
        return true;
      },
      [&](std::string_view chunk) { return success ? body.append(chunk) : error_body.append(chunk); },
  };
  const HttpOutcome outcome = send(request, handlers);

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  if (!success) return fail(response_error_text(outcome, error_body));
  // Passing the limit also stops the exchange and so sets a failure; testing the size first gives
  // the more exact text.
  if (body.over()) return fail(unreadable_text(too_large_text(JSON_BODY_MAX)));
  if (outcome.failure) return fail(unreadable_text(*outcome.failure));
  auto value = parse_json_body(body.bytes());
  if (!value) return fail(unreadable_text(value.error()));
  return std::move(*value);
}
