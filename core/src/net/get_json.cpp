#include <fmt/format.h>

#include "net/json_body.hpp"
#include "net/net_client.hpp"
#include "net/response_error.hpp"

Result<Json> NetClient::get_json(std::string_view path) {
  HttpRequest request{"GET", fmt::format("{}{}", base(), path), {}, std::nullopt};
  authorize(request);

  std::string body;
  const HttpHandlers handlers{
      [this](long status) {
        if (status == 401) clear_who();
        return true;
      },
      [&body](std::string_view chunk) { body.append(chunk); },
  };
  const HttpOutcome outcome = send(request, handlers);

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  if (outcome.status < 200 || outcome.status > 299)
    return fail(response_error_text(outcome.status, outcome.failure ? std::string_view() : std::string_view(body)));
  if (outcome.failure) return fail(unreadable_text(*outcome.failure));
  auto value = parse_json_body(body);
  if (!value) return fail(unreadable_text(value.error()));
  return std::move(*value);
}
