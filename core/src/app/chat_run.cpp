#include "app/chat_run.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_handle.hpp"
#include "app/session.hpp"
#include "events/event_names.hpp"
#include "net/answer_limits.hpp"
#include "tools/tool_dispatch.hpp"

namespace {

const char kRoundLimitText[] = "\n\n(도구를 너무 여러 번 부르고 있어 여기서 멈췄습니다.)";
const std::string kTooManyToolsText =
    fmt::format("한 번에 부를 수 있는 도구는 {}개까지라 실행하지 않았습니다.", TOOL_REQUESTS_MAX);

// Built by the core as a free value, so its keys come out sorted: "data" before "kind".
OrderedJson round_limit_notice() {
  return text::to_ordered(Json{{"kind", "notice"}, {"data", {{"text", kRoundLimitText}}}});
}

Json tool_result(const ToolUse& use, const ToolOutcome& outcome) {
  return Json{{"content", outcome.text}, {"isError", outcome.is_error}, {"toolUseId", use.tool_use_id}};
}

// Holds no more of the request than tool_quote lets through, however long its
// name or arguments: the detail's texts quote them that way too.
OrderedJson tool_event(const ToolUse& use, const ToolOutcome& outcome) {
  const Json event{{"detail", outcome.is_error ? outcome.text : std::string()},
                   {"name", tool_quote(use.name)},
                   {"ok", !outcome.is_error},
                   {"summary", tool_summary(use.name, use.input)}};
  return text::to_ordered(event);
}

// Runs each request of the turn in order, each behind the session gate. Past
// TOOL_REQUESTS_MAX the requests are answered as failed without running, so
// the service still sees every id answered.
Json run_requested_tools(AppHandle& handle, App& app, const ChatTurn& turn) {
  Json results = Json::array();
  for (std::size_t i = 0; i < turn.tool_uses.size(); ++i) {
    const ToolUse& use = turn.tool_uses[i];
    if (i >= TOOL_REQUESTS_MAX) {
      results.push_back(tool_result(use, {kTooManyToolsText, true}));
      continue;
    }
    ToolOutcome outcome;
    if (auto refusal = app.session_gate(fmt::format("켈모 도구 · {}", tool_quote(use.name)))) {
      outcome = {std::move(*refusal), true};
    } else {
      outcome = run_tool(app.broker, use.name, use.input);
    }
    handle.emit(events::kTool, tool_event(use, outcome));
    results.push_back(tool_result(use, outcome));
  }
  return results;
}

}  // namespace

Result<void> chat_send(AppHandle& handle, App& app, const std::optional<std::string>& conversation_id,
                       const std::string& message) {
  const Json tools = tool_catalog();
  const Json first{{"conversationId", conversation_id ? Json(*conversation_id) : Json(nullptr)},
                   {"message", message},
                   {"tools", tools}};
  auto answer = app.net.post_stream(handle, "/api/chat", first);
  if (!answer) {
    if (answer.error().find("로그인") != std::string::npos) check_session(handle);
    return fail(answer.error());
  }

  ChatTurn turn = std::move(*answer);
  unsigned rounds = 0;
  for (;;) {
    if (!turn.run_id) return {};
    if (++rounds > MAX_TOOL_ROUNDS) {
      handle.emit(events::kChat, round_limit_notice());
      return {};
    }
    if (turn.tool_uses.empty()) return {};
    const Json body{{"results", run_requested_tools(handle, app, turn)}, {"runId", *turn.run_id}, {"tools", tools}};
    KELMO_TRY(next, app.net.post_stream(handle, "/api/chat/tool-results", body));
    turn = std::move(*next);
  }
}
