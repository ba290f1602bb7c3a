#pragma once
// What the core reads in a streamed answer: the tool requests and the run id.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"

struct ToolUse {
  std::string tool_use_id;  // never empty
  std::string name;         // never empty
  Json input;               // null when the request carried none
};

struct ChatTurn {
  std::vector<ToolUse> tool_uses;
  std::optional<std::string> run_id;  // the last run id an event carried

  // Takes in one event of the stream; only "tool_use" and "awaiting_tools" count.
  // What it keeps is moved out of `data`.
  void observe(std::string_view name, Json data);
};

// The payload of a "chat" event: {"kind", "data"}, data members in ascending key order.
OrderedJson chat_event(std::string_view kind, const Json& data);
