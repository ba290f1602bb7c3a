#pragma once
// Runs one program on a fresh pseudo-terminal and reads all its output.
#include <cstdint>
#include <string>

#include "platform/pseudo_terminal.hpp"

struct PtyRun {
  Result<std::uint32_t> code;
  std::string output;
};

PtyRun run_in_pty(const platform::ProgramStart& start, platform::TermSize size = {24, 80});
