#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "app/event_names.hpp"
#include "net/net_client.hpp"
#include "net/response_error.hpp"
#include "net/sse.hpp"
#include "text/unicode.hpp"

namespace {

// Reads one block, records what the run needs from it and relays it to the page.
void relay_block(AppHandle& handle, ChatTurn& turn, std::string_view block) {
  auto event = parse_sse_block(text::utf8_lossy(block));
  if (!event) return;
  turn.observe(event->first, event->second);
  handle.emit(events::kChat, chat_event(event->first, event->second));
}

}  // namespace

Result<ChatTurn> NetClient::post_stream(AppHandle& handle, std::string_view path, const Json& body) {
  HttpRequest request{"POST", fmt::format("{}{}", base(), path), {"Content-Type: application/json"},
                      text::dump_compact(body)};
  authorize(request);

  bool streaming = false;
  ChatTurn turn;
  SseBuffer buffer;
  std::string error_body;
  const HttpHandlers handlers{
      [&](long status) {
        streaming = status >= 200 && status <= 299;
        if (status == 401) clear_who();
        return true;
      },
      [&](std::string_view chunk) {
        if (!streaming) {
          error_body.append(chunk);
          return;
        }
        buffer.append(chunk);
        while (auto block = buffer.next_block()) relay_block(handle, turn, *block);
      },
  };
  const HttpOutcome outcome = send(request, handlers);

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  if (!streaming) {
    const std::string text = response_error_text(outcome.status, outcome.failure ? std::string_view() : error_body);
    handle.emit(events::kChat, chat_event("error", Json{{"message", text}}));
    return fail(text);
  }
  if (outcome.failure) return fail(broken_stream_text(*outcome.failure));
  const std::string rest = buffer.take_rest();
  if (!rest.empty()) relay_block(handle, turn, rest);
  return turn;
}
