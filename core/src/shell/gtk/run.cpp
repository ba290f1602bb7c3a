#include "shell/gtk/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "net/address_rule.hpp"
#include "platform/posix/running_writes.hpp"
#include "app/session.hpp"
#include "tools/pty/multiplexer_server.hpp"
#include "tools/pty/multiplexer_setup.hpp"
#include "shell/data_folder.hpp"
#include "shell/start_failure.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/settings_backend.hpp"
#include "shell/gtk/window_shell.hpp"
#include "tools/pty/pty_state.hpp"

namespace {

constexpr int kBadArguments = 2;

// Runs once on the main thread, before the event loop handles anything else.
Result<void> setup(WindowShell& shell) {
  if (auto opened = shell.open_main_window(); !opened) return opened;

  const auto data_folder = data_folder_from_environment(shell.context().identity.identifier);
  Broker broker = Broker::load(data_folder);
  auto net = NetClient::create();
  if (!net) exit_for_start_failure(fmt::format("http 클라이언트를 만들지 못했습니다: {}", net.error()));
  if (const auto& server = shell.options().server)
    if (auto set = net->set_base(*server); !set) exit_for_start_failure(set.error());
  shell.manage(std::make_unique<App>(std::move(broker), std::move(*net)), std::make_unique<PtyState>());

  try {
    std::thread([&shell] {
      ensure_psmux(shell);
      end_abandoned_multiplexer_servers();
    }).detach();
  } catch (const std::system_error& e) {
    exit_for_start_failure(fmt::format("터미널 프로그램 스레드를 시작하지 못했습니다: {}", e.what()));
  }
  shell.spawn([&shell] { session_loop(shell); });
  return {};
}

// SIGTERM, SIGINT and SIGHUP close the window on the window thread, as the user
// does; the program then ends as after the user's close.
void close_window_on_signals(WindowShell& shell) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          if (GtkWidget* window = static_cast<WindowShell*>(data)->window()) gtk_widget_destroy(window);
          else gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        &shell);
}

// The command line: "--automation" and "--server URL" (or "--server=URL"). An
// address the rule refuses ends the program before any window, with status 2.
ShellOptions read_options(int argc, char** argv) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
      continue;
    }
    std::optional<std::string_view> server;
    if (arg == "--server") server = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    if (arg.starts_with("--server=")) server = arg.substr(std::string_view("--server=").size());
    if (!server) continue;
    auto address = normalise_server_address(*server);
    if (!address) {
      std::fprintf(stderr, "%s\n", address.error().c_str());
      std::fflush(stderr);
      std::_Exit(kBadArguments);
    }
    options.server = std::move(*address);
  }
  return options;
}

}  // namespace

int run(int argc, char** argv) {
  mark_main_thread();
  const ShellOptions options = read_options(argc, argv);
  // Without automation no inspector port may open, whatever the environment says.
  if (!options.automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }

  keep_settings_in_memory_without_bus();

  AppContext context =
      build_context_on_big_stack([] { return app_context_thread_main(embedded_page_table()); });

  if (!gtk_init_check(nullptr, nullptr)) exit_for_start_failure("바노 켈모를 띄우지 못했습니다: 화면에 연결하지 못했습니다");
  // The shell lives as long as the process: tasks keep references to it.
  auto* shell = new WindowShell(std::move(context), options);
  shell->prepare_web_context();
  close_window_on_signals(*shell);

  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        if (auto done = setup(*static_cast<WindowShell*>(data)); !done)
          exit_for_start_failure(fmt::format("바노 켈모 창을 열지 못했습니다: {}", done.error()));
        return G_SOURCE_REMOVE;
      },
      shell, nullptr);
  gtk_main();
  // A file write under way may finish; one that takes too long loses its new file,
  // so that the user's folder keeps the old content and nothing beside it.
  platform::running_writes().close(platform::RUNNING_WRITES_PATIENCE);

  // Every terminal is hung up as a terminal emulator does when it closes, and
  // the run's tmux server ends with its sessions. Other detached threads and
  // tasks end with the process; nothing else is torn down under them.
  if (PtyState* pty = shell->pty()) {
    pty->hang_up_all(PTY_HANG_UP_PATIENCE);
    pty->multiplexer_server().end();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
