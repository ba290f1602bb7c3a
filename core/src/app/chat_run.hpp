#pragma once
// One user message carried through the service, with every tool round it leads to.
#include <optional>
#include <string>

#include "result.hpp"

class App;
class AppHandle;

// Answers served within one message that carry a run id; the ninth ends the run with a notice.
inline constexpr unsigned MAX_TOOL_ROUNDS = 8;

// Posts the message and the tool catalogue, runs the requested tools behind
// the session gate and posts their results, until the service stops asking.
// Everything the user sees arrives as "chat" and "tool" events.
Result<void> chat_send(AppHandle& handle, App& app, const std::optional<std::string>& conversation_id,
                       const std::string& message);
