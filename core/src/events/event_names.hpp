/*
 * Gathers the event names as inline constants, so sources share one definition and a mistyped
 * constant fails to compile.
 */
#pragma once
#include <string_view>

namespace events {
inline constexpr std::string_view kChat = "chat";
inline constexpr std::string_view kTool = "tool";
inline constexpr std::string_view kSession = "session";
inline constexpr std::string_view kTermReady = "term-ready";
inline constexpr std::string_view kPtyData = "pty://data";
inline constexpr std::string_view kPtyExit = "pty://exit";
}  // namespace events
