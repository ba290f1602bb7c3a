#include "tools/pty/terminal_session.hpp"

#include <array>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "broker/broker.hpp"
#include "events/event_emitter.hpp"
#include "events/event_names.hpp"
#include "platform/environment.hpp"
#include "text/base64.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/pty/multiplexer_server.hpp"
#include "tools/pty/term_programs.hpp"
#include "tools/pty/terminal_environment.hpp"

Result<std::string> open_terminal(EventEmitter& handle, Broker& broker, PtyState& pty, const std::string& alias,
                                  const std::string& kind, const std::string& cwd, std::uint16_t cols,
                                  std::uint16_t rows) {
  if (pty.is_alive(alias)) return "이미 열려 있어 지난 내용을 다시 불러왔습니다.";

  const Decision decision = broker.check(cwd, Access::Exec);
  broker.audit(kTerminalLabel, decision);
  if (!decision.allowed) return fail(decision.reason);

  const TerminalKind* terminal = find_terminal_kind(this_platform_terminal_programs(), kind);
  if (!terminal) return fail("띄울 수 없는 프로그램입니다.");
  auto args = terminal_arguments(*terminal, pty.multiplexer_server());
  if (!args) return fail(fmt::format("터미널을 열지 못했습니다: {}", args.error()));

  // Whatever the ended session under this alias left running must not print
  // into the new one.
  pty.end_ended(alias);

  auto opened = platform::open_pty({rows, cols});
  if (!opened) return fail(fmt::format("터미널을 열지 못했습니다: {}", opened.error()));

  // The program enters the folder that was checked, held open: a folder swapped
  // for a link since the check is refused rather than followed.
  auto folder = fs_io::HeldFolder::open(decision.path);
  auto process = folder ? platform::start_program(*opened->child_side,
                                                  {terminal->program, std::move(*args), decision.path,
                                                   terminal_environment(platform::environment_variables()), folder->native()})
                        : Result<std::unique_ptr<platform::ChildProcess>>(fail("chdir: " + folder.error()));
  opened->child_side.reset();
  if (!process)
    return fail(fmt::format("{} 을(를) 띄우지 못했습니다. 이 PC 에 설치돼 있는지 확인해 주세요. ({})", terminal->program,
                            process.error()));

  // On a failure from here on the program already runs: dropping the terminal
  // hangs it up, and dropping the process handle releases it without a wait.
  auto reader = opened->master->open_reader();
  if (!reader) return fail(fmt::format("출력을 잇지 못했습니다: {}", reader.error()));
  auto writer = opened->master->take_writer();
  if (!writer) return fail(fmt::format("입력을 잇지 못했습니다: {}", writer.error()));
  std::unique_ptr<TerminalInput> input;
  try {
    input = std::make_unique<TerminalInput>(std::move(*writer));
  } catch (const std::system_error& e) {
    return fail(fmt::format("입력을 잇지 못했습니다: {}", e.what()));
  }

  auto output = std::make_shared<RetainedOutput>();
  auto flow = std::make_shared<OutputFlow>();
  pty.insert(alias, PtySession{std::move(opened->master), std::move(input), output, flow, true});

  try {
    std::thread(pump_terminal_output, std::ref(handle), pty.hub(), alias, std::move(*reader), output, flow).detach();
    std::thread(wait_terminal_exit, std::ref(handle), pty.hub(), alias, flow, std::move(*process)).detach();
  } catch (const std::system_error& e) {
    // Without its threads the session could never report or end: give it up.
    pty.abandon(alias);
    return fail(fmt::format("터미널을 열지 못했습니다: {}", e.what()));
  }
  return fmt::format("터미널을 열었습니다 — {}", terminal->program);
}

void pump_terminal_output(EventEmitter& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                          std::unique_ptr<platform::PtyReader> reader, std::shared_ptr<RetainedOutput> output,
                          std::shared_ptr<OutputFlow> flow) {
  std::array<char, PTY_READ_CHUNK> chunk;
  // While the reader waits, a flooding program is held by the full terminal.
  while (flow->wait_for_room()) {
    const auto n = reader->read(chunk);
    if (!n || *n == 0) return;
    const std::string_view bytes(chunk.data(), *n);
    // Checked last, so that a session replaced meanwhile sends nothing more.
    if (!flow->record_sent(bytes.size())) return;
    output->append(bytes);
    hub->emit_output(handle, alias, bytes);
  }
}

void wait_terminal_exit(EventEmitter& handle, std::shared_ptr<TerminalHub> hub, std::string alias,
                        std::shared_ptr<OutputFlow> flow, std::unique_ptr<platform::ChildProcess> process) {
  const std::uint32_t code = process->wait().value_or(kExitCodeUnknown);
  hub->mark_ended(alias, *flow);
  if (!flow->closed()) hub->emit(handle, events::kPtyExit, to_json(PtyExit{alias, code}));
}

Result<void> pty_write(PtyState& pty, const std::string& alias, std::string_view data_b64) {
  KELMO_TRY(bytes, text::base64_decode(data_b64));
  return pty.write(alias, std::move(*bytes));
}

Result<void> pty_resize(PtyState& pty, const std::string& alias, std::uint16_t cols, std::uint16_t rows) {
  return pty.resize(alias, {rows, cols});
}

Result<void> pty_ack(PtyState& pty, const std::string& alias, std::uint64_t bytes) {
  return pty.acknowledge(alias, bytes);
}

std::optional<std::string> pty_attach(const PtyState& pty, const std::string& alias) { return pty.attach(alias); }

std::vector<std::string> pty_list(const PtyState& pty) { return pty.list(); }
