#pragma once
// The one attempt per start of the program to make the multiplexer available:
// "term-ready" when it is on the search path, or once its installer has ended
// with 0. Everything else ends silently. Meant to run on a thread of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "tools/pty/term_programs.hpp"

class EventEmitter;

using ProgramFinder = std::function<std::optional<std::string>(std::string_view name)>;
// Runs the command with empty input, output discarded; its exit code, or why it did not start.
using QuietRunner = std::function<Result<std::uint32_t>(const InstallCommand& command)>;

void ensure_multiplexer(EventEmitter& handle, const TerminalPrograms& programs, const ProgramFinder& find,
                        const QuietRunner& run);

// ensure_multiplexer for this platform over this program's search path. On
// POSIX there is no installer: it only tells the page when tmux is there.
void ensure_psmux(EventEmitter& handle);
