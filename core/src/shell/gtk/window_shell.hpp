#pragma once
// The application shell over GTK 3 and WebKitGTK: the one window "main" with
// its web view, the page files served under kelmo://localhost/, the script
// bridge, events to the page, the folder picker and the opener. It is the
// application handle that the command bodies see. Lives until the process ends.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "result.hpp"
#include "shell/app_context.hpp"
#include "shell/event_road.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
  // The assistant service's address for this run, already through the address
  // rule; set before the first probe. None: the built-in address.
  std::optional<std::string> server;
};

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPageScheme = "kelmo";
inline constexpr std::string_view kPageHost = "localhost";

class PendingPick;

class WindowShell final : public AppHandle {
 public:
  WindowShell(AppContext context, ShellOptions options);
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Registers the page scheme and, with automation, lets WebDriver in. Before any window.
  void prepare_web_context();
  // Opens the window "main" showing the start page. Main thread.
  Result<void> open_main_window();
  // Hands the managed states over; commands see them from now on.
  void manage(std::unique_ptr<App> app, std::unique_ptr<PtyState> pty);

  const AppContext& context() const { return context_; }
  // kelmo://localhost/<start page>
  std::string page_address() const;
  const ShellOptions& options() const { return options_; }
  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  bool window_closed() const { return closed_.load(); }

  // AppHandle
  App* app() override { return app_.load(); }
  PtyState* pty() override { return pty_.load(); }
  void emit(std::string_view event, const OrderedJson& payload) override;
  void emit_terminal_output(std::string_view alias, std::string_view bytes) override;
  FolderPickAnswer pick_folder() override;
  void spawn(std::function<void()> task) override;

  // Hands the next batch of queued events to the page's listeners. Main thread.
  void deliver_batch();

  // Main-thread parts of the folder picker.
  void open_folder_picker(std::shared_ptr<PendingPick> pick);
  void finish_pick(const std::shared_ptr<PendingPick>& pick, FolderPickAnswer answer);
  void on_window_destroyed();

 private:
  AppContext context_;
  ShellOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> closed_{false};
  std::atomic<App*> app_{nullptr};
  std::atomic<PtyState*> pty_{nullptr};
  std::unique_ptr<App> owned_app_;
  std::unique_ptr<PtyState> owned_pty_;

  void schedule_delivery();
  EventRoad road_{[this] { schedule_delivery(); }};

  std::mutex picker_turn_;  // one picker at a time; later callers wait their turn
  std::vector<std::shared_ptr<PendingPick>> open_picks_;  // main thread only
};
