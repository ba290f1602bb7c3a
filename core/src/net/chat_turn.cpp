#include "net/chat_turn.hpp"

#include "net/answer_limits.hpp"

namespace {

std::optional<std::string> string_member(const Json& data, std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void ChatTurn::observe(std::string_view name, const Json& data) {
  if (name == "awaiting_tools") {
    if (auto run = string_member(data, "runId")) run_id = std::move(*run);
    return;
  }
  if (name != "tool_use") return;
  const std::string id = string_member(data, "toolUseId").value_or("");
  const auto tool = string_member(data, "name");
  if (!tool || tool->empty() || id.empty()) return;
  if (auto run = string_member(data, "runId")) run_id = std::move(*run);
  // Requests past those that are run are only answered: their input is not kept.
  const auto input = data.find("input");
  const bool runs = tool_uses.size() < TOOL_REQUESTS_MAX;
  tool_uses.push_back({id, *tool, input == data.end() || !runs ? Json(nullptr) : *input});
}

OrderedJson chat_event(std::string_view kind, const Json& data) {
  OrderedJson event = OrderedJson::object();
  event["kind"] = kind;
  event["data"] = text::to_ordered(data);
  return event;
}
