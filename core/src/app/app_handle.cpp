/*
 * Base64-encodes raw terminal bytes, so output cut inside a character still fits a JSON event.
 */
#include "app/app_handle.hpp"

#include "events/event_names.hpp"
#include "text/base64.hpp"
#include "tools/pty/terminal_session.hpp"

void AppHandle::emit_terminal_output(std::string_view alias, std::string_view bytes) {
  emit(events::kPtyData, to_json(PtyData{std::string(alias), text::base64_encode(bytes)}));
}
