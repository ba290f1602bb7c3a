/*
 * Wraps raw terminal bytes in base64, because JSON strings cannot hold arbitrary bytes, and sends
 * them through emit().
 */
#include "events/event_emitter.hpp"

#include "events/event_names.hpp"
#include "events/terminal_payloads.hpp"
#include "text/base64.hpp"

void EventEmitter::emit_terminal_output(std::string_view alias, std::string_view bytes) {
  emit(events::kPtyData, to_json(PtyData{std::string(alias), text::base64_encode(bytes)}));
}
