#include "tools/pty/multiplexer_setup.hpp"

#include "events/event_emitter.hpp"
#include "events/event_names.hpp"

void ensure_multiplexer(EventEmitter& handle, const TerminalPrograms& programs, const ProgramFinder& find,
                        const QuietRunner& run) {
  if (find(programs.multiplexer.program)) {
    handle.emit(events::kTermReady, nullptr);
    return;
  }
  if (!programs.installer || !run || !find(programs.installer->program)) return;
  const auto code = run(*programs.installer);
  if (code && *code == 0) handle.emit(events::kTermReady, nullptr);
}

void ensure_psmux(EventEmitter& handle) {
  // This build has no installer to run (the Windows layer brings one with winget).
  ensure_multiplexer(handle, this_platform_terminal_programs(), find_on_path, nullptr);
}
