#include "net/chat_turn.hpp"

#include "net/answer_limits.hpp"

namespace {

// The string at `key` of an object, moved out of it; none when absent or not a string.
std::optional<std::string> take_string(Json& data, std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

}  // namespace

void ChatTurn::observe(std::string_view name, Json data) {
  if (name == "awaiting_tools") {
    if (auto run = take_string(data, "runId")) run_id = std::move(*run);
    return;
  }
  if (name != "tool_use") return;
  auto id = take_string(data, "toolUseId");
  auto tool = take_string(data, "name");
  if (!tool || tool->empty() || !id || id->empty()) return;
  if (auto run = take_string(data, "runId")) run_id = std::move(*run);
  // Requests past those that are run are only answered: their input is not kept.
  // A kept one is moved, not copied: it may be megabytes.
  Json input = nullptr;
  if (tool_uses.size() < TOOL_REQUESTS_MAX)
    if (const auto it = data.find("input"); it != data.end()) input = std::move(*it);
  tool_uses.push_back({std::move(*id), std::move(*tool), std::move(input)});
}

OrderedJson chat_event(std::string_view kind, const Json& data) {
  OrderedJson event = OrderedJson::object();
  event["kind"] = kind;
  event["data"] = text::to_ordered(data);
  return event;
}
