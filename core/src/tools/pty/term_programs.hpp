#pragma once
// The terminal programs: the kinds pty_spawn accepts, what each starts, and
// which of them the page offers. This build uses the POSIX set (bash, tmux);
// the Windows set (PowerShell, psmux, installed with winget) is kept beside it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "tools/pty/search_path.hpp"

// One offered program: the kind to pass to pty_spawn and the label of the menu.
struct TermProgram {
  std::string key;
  std::string label;
};
// {"key","label"} in that order.
OrderedJson to_json(const TermProgram& program);

struct TerminalKind {
  std::string key;
  std::string label;
  std::string program;  // a bare file name, looked up on the search path
  std::vector<std::string> args;
  // The option that points the program at a server socket of this program's
  // own ("-S" for tmux); empty when it runs no server.
  std::string socket_option;
};

// A program run to completion with empty input and its output thrown away.
struct InstallCommand {
  std::string program;
  std::vector<std::string> args;
};

struct TerminalPrograms {
  TerminalKind shell;        // always offered, first
  TerminalKind multiplexer;  // offered when its program lies on the search path
  PathStyle path_style;
  std::optional<InstallCommand> installer;  // installs the multiplexer when it is missing
};

// winget's arguments for a silent, non-interactive install of one package.
InstallCommand winget_install_command(std::string_view package_id);

const TerminalPrograms& posix_terminal_programs();
const TerminalPrograms& windows_terminal_programs();
const TerminalPrograms& this_platform_terminal_programs();

// The kind with exactly this key (case-sensitive), or null.
const TerminalKind* find_terminal_kind(const TerminalPrograms& programs, std::string_view key);

// The shell, then the multiplexer when `multiplexer_found`.
std::vector<TermProgram> offered_programs(const TerminalPrograms& programs, bool multiplexer_found);
// The offer of this platform, searched anew at every call.
std::vector<TermProgram> term_programs();
