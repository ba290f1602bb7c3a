// Placeholder until the tools land.
#include "tools/tool_dispatch.hpp"

Json tool_catalog() { return Json::array(); }

ToolOutcome run_tool(App&, std::string_view name, const Json&) {
  return {"'" + std::string(name) + "' 은(는) 이 프로그램에 없는 도구입니다.", true};
}

std::string tool_summary(std::string_view name, const Json&) { return std::string(name); }
