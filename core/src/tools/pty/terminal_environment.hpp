#pragma once
// The environment a terminal program gets: this program's own, without the
// variables that may carry credentials or steer an assistant, with TERM set.
#include <string>
#include <utility>
#include <vector>

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// Drops a variable whose upper-cased name (full Unicode mapping) is "CLAUDECODE",
// "TMUX", "TMUX_PANE" or "TMUX_TMPDIR", begins with "CLAUDE_CODE_", "PSMUX_" or
// "KELMO_", or contains "TOKEN", "SECRET" or "API_KEY"; replaces TERM in any
// letter case with TERM=xterm-256color.
// Names and values that are not valid UTF-8 pass on as bytes; the name check
// reads such a name with U+FFFD in place of its bad bytes.
EnvironmentVariables terminal_environment(const EnvironmentVariables& own);
