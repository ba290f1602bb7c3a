#pragma once
// The script that the shell runs in the page before the page's own files.
#include <string_view>

// The name under which the page posts invoke messages to the shell.
inline constexpr std::string_view kBridgeHandlerName = "kelmo";

std::string_view bridge_script();
