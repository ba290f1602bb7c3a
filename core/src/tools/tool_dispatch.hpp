#pragma once
// The five local tools offered to the model: their catalogue, their dispatch and
// the texts they answer with. The session gate is passed by the caller.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "broker/audit_log.hpp"
#include "broker/grant.hpp"
#include "text/json.hpp"

class Broker;

// A tool's answer for the model.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// The catalogue sent under "tools" with every chat request, built anew at each call.
Json tool_catalog();
// Runs one tool request that the session gate let pass. Never fails as a whole:
// an unknown tool or a failed operation is an outcome with is_error set.
ToolOutcome run_tool(Broker& broker, std::string_view name, const Json& input);
// A one-line summary of a tool request for the page; the path or query in it is
// quoted with tool_quote.
std::string tool_summary(std::string_view name, const Json& input);
// The most bytes of a request's path, query or tool name that a text for the
// page or the model quotes: as many as the activity log keeps of a text.
inline constexpr std::size_t TOOL_QUOTE_MAX = AUDIT_FIELD_MAX;
// `piece` as such a text quotes it: whole when it fits, else cut on a character
// boundary and ending in "…", within TOOL_QUOTE_MAX. Reads no more of it than that.
std::string tool_quote(std::string_view piece);
// One line per grant, in list order: "{root} (읽기 허용 · 쓰기 없음 · 실행 없음)",
// the root written with text::one_line_path.
std::vector<std::string> grant_lines(const std::vector<Grant>& grants);
