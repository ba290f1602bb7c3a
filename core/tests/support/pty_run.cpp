/*
 * Starts a program on a new pseudo-terminal, collects its output until a read fails or returns
 * nothing, then waits for its exit code.
 */
#include "support/pty_run.hpp"

#include <array>

PtyRun run_in_pty(const platform::ProgramStart& start, platform::TermSize size) {
  auto pair = platform::open_pty(size);
  if (!pair) return {fail("open_pty: " + pair.error()), ""};
  auto process = platform::start_program(*pair->child_side, start);
  // While this process held the child side, the master would see no end.
  pair->child_side.reset();
  if (!process) return {fail(process.error()), ""};
  auto reader = pair->master->open_reader();
  if (!reader) return {fail("open_reader: " + reader.error()), ""};
  std::string output;
  std::array<char, 4096> chunk;
  for (;;) {
    auto n = (*reader)->read(chunk);
    if (!n || *n == 0) break;
    output.append(chunk.data(), *n);
  }
  return {(*process)->wait(), output};
}
