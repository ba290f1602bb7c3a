#pragma once
// The five local tools offered to the model: their catalogue and their dispatch.
#include <string>
#include <string_view>

#include "text/json.hpp"

class App;

// A tool's answer for the model.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// The catalogue sent under "tools" with every chat request, built anew at each call.
Json tool_catalog();
// Runs one tool request that the session gate let pass.
ToolOutcome run_tool(App& app, std::string_view name, const Json& input);
// A one-line summary of a tool request for the page.
std::string tool_summary(std::string_view name, const Json& input);
