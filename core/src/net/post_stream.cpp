#include <fmt/format.h>

#include "events/event_emitter.hpp"
#include "events/event_names.hpp"
#include "net/answer_limits.hpp"
#include "net/net_client.hpp"
#include "net/response_error.hpp"
#include "net/sse.hpp"
#include "text/unicode.hpp"

namespace {

// Reads one block, relays it to the page and records what the run needs from
// it. A block may be megabytes: it is copied only when it is not UTF-8, and what
// the run keeps is moved out of the parsed event once it is relayed.
void relay_block(EventEmitter& emitter, ChatTurn& turn, std::string_view block) {
  auto event = text::is_valid_utf8(block) ? parse_sse_block(block) : parse_sse_block(text::utf8_lossy(block));
  if (!event) return;
  emitter.emit(events::kChat, chat_event(event->first, event->second));
  turn.observe(event->first, std::move(event->second));
}

}  // namespace

Result<ChatTurn> NetClient::post_stream(EventEmitter& emitter, std::string_view path, const Json& body) {
  const std::string address = base();
  HttpRequest request{"POST", fmt::format("{}{}", address, path), {"Content-Type: application/json"},
                      text::dump_compact(body)};
  authorize(request);

  bool streaming = false;
  ChatTurn turn;
  SseBuffer buffer;
  LimitedBody error_body(ERROR_BODY_MAX);
  std::optional<std::string> overflow;  // why the stream was cut for its size
  const HttpHandlers handlers{
      [&](long status) {
        streaming = status >= 200 && status <= 299;
        // A 401 of an address no longer in use says nothing of the sign-in made since.
        if (status == 401 && base() == address) clear_who();
        return true;
      },
      [&](std::string_view chunk) {
        if (!streaming) return error_body.append(chunk);
        buffer.append(chunk);
        while (auto block = buffer.next_block()) {
          if (block->size() > SSE_BLOCK_MAX) {
            overflow = fmt::format("이벤트 하나가 {} MiB 를 넘습니다", SSE_BLOCK_MAX >> 20);
            return false;
          }
          relay_block(emitter, turn, *block);
        }
        if (buffer.pending() > SSE_PENDING_MAX) {
          overflow = fmt::format("이벤트의 끝 없이 {} MiB 를 넘었습니다", SSE_PENDING_MAX >> 20);
          return false;
        }
        return true;
      },
  };
  const HttpOutcome outcome = send(request, handlers);

  if (!outcome.head_arrived) return fail(unreachable_text(outcome.failure.value_or("")));
  if (!streaming) {
    const std::string text = response_error_text(outcome, error_body);
    emitter.emit(events::kChat, chat_event("error", Json{{"message", text}}));
    return fail(text);
  }
  if (overflow) return fail(broken_stream_text(*overflow));
  if (outcome.failure) return fail(broken_stream_text(*outcome.failure));
  const std::string rest = buffer.take_rest();
  if (!rest.empty()) relay_block(emitter, turn, rest);
  return turn;
}
