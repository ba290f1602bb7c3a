#include "tools/pty/terminal_environment.hpp"

#include <array>
#include <string_view>

#include "text/unicode.hpp"

namespace {

bool withheld(const std::string& upper_name) {
  // TMUX, TMUX_PANE and TMUX_TMPDIR would make tmux started in the terminal
  // talk to a server of the user's, with that server's environment.
  constexpr std::array<std::string_view, 4> kNames{"CLAUDECODE", "TMUX", "TMUX_PANE", "TMUX_TMPDIR"};
  constexpr std::array<std::string_view, 3> kPrefixes{"CLAUDE_CODE_", "PSMUX_", "KELMO_"};
  constexpr std::array<std::string_view, 3> kParts{"TOKEN", "SECRET", "API_KEY"};
  for (const auto name : kNames)
    if (upper_name == name) return true;
  for (const auto prefix : kPrefixes)
    if (upper_name.starts_with(prefix)) return true;
  for (const auto part : kParts)
    if (upper_name.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

EnvironmentVariables terminal_environment(const EnvironmentVariables& own) {
  EnvironmentVariables kept;
  for (const auto& [name, value] : own) {
    const std::string upper = text::to_upper(text::utf8_lossy(name));
    if (withheld(upper) || upper == "TERM") continue;
    kept.emplace_back(name, value);
  }
  kept.emplace_back("TERM", "xterm-256color");
  return kept;
}
