#pragma once
// The multiplexer server of this program's own terminals. A server of the
// user's (the default socket, or one named by TMUX_TMPDIR or TMUX) was started
// with the user's whole environment and holds the user's other sessions; the
// terminals must see neither.
#include <string>
#include <vector>

#include "result.hpp"
#include "tools/pty/term_programs.hpp"

// The socket in this program's private runtime folder.
Result<std::string> multiplexer_socket_path();

// The kind's arguments, led by its socket option and socket when it takes one.
Result<std::vector<std::string>> terminal_arguments(const TerminalKind& kind);
