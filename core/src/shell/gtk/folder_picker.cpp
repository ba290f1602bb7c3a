// The native folder picker: opened on the window thread for a task that waits.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>

#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/pending_pick.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

struct OpenPicker {
  WindowShell* shell;
  std::shared_ptr<PendingPick> pick;
  FolderPickAnswer answer{};
};

FolderPickAnswer answer_of(GtkFileChooser* chooser, int response) {
  expect_main_thread();
  if (response != GTK_RESPONSE_ACCEPT) return {FolderPickAnswer::Kind::Cancelled, {}};
  const GObjectRef<GFile> file(gtk_file_chooser_get_file(chooser));
  if (!file) return {FolderPickAnswer::Kind::Lost, {}};
  if (const GTextHolder path(g_file_get_path(file.get())); path)
    return {FolderPickAnswer::Kind::Chosen, path.get()};
  const GTextHolder uri(g_file_get_uri(file.get()));
  return {FolderPickAnswer::Kind::NotLocal, fmt::format("로컬 폴더가 아닙니다 ({})", uri ? uri.get() : "")};
}

}  // namespace

FolderPickAnswer WindowShell::pick_folder() {
  // The picker runs on the window thread; waiting there for it would never end.
  if (on_main_thread()) return {FolderPickAnswer::Kind::Lost, {}};
  std::lock_guard turn(picker_turn_);
  if (closed_.load()) return {FolderPickAnswer::Kind::Lost, {}};
  auto pick = std::make_shared<PendingPick>();
  run_on_main_thread([this, pick] { open_folder_picker(pick); });
  return pick->wait();
}

void WindowShell::open_folder_picker(std::shared_ptr<PendingPick> pick) {
  expect_main_thread();
  if (closed_.load() || !window_) {
    pick->answer({FolderPickAnswer::Kind::Lost, {}});
    return;
  }
  // No owner window and not modal: the window and every other command stay usable while the
  // picker is open (picks are one at a time already).
  GObjectRef<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), FALSE);
  open_picks_.push_back(pick);

  auto* open = new OpenPicker{this, std::move(pick)};
  g_signal_connect_data(
      dialog.get(), "response", as_callback([](GtkNativeDialog* dialog, int response, gpointer data) {
        auto* open = static_cast<OpenPicker*>(data);
        // Answer from an idle turn: a dialog torn down with its window reports a
        // cancel first, and by then the window is known to be gone.
        auto* later = new OpenPicker{open->shell, open->pick};
        later->answer = answer_of(GTK_FILE_CHOOSER(dialog), response);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
              auto* later = static_cast<OpenPicker*>(data);
              later->shell->finish_pick(later->pick, later->shell->window_closed()
                                                         ? FolderPickAnswer{FolderPickAnswer::Kind::Lost, {}}
                                                         : later->answer);
              return G_SOURCE_REMOVE;
            },
            later, +[](gpointer data) { delete static_cast<OpenPicker*>(data); });
      }),
      open, +[](gpointer data, GClosure*) { delete static_cast<OpenPicker*>(data); }, GConnectFlags(0));
  // The dialog is dropped once it has answered: its reference goes to this handler.
  g_signal_connect_after(dialog.get(), "response",
                         as_callback([](GtkNativeDialog* dialog, int, gpointer) {
                           expect_main_thread();
                           const GObjectRef<GtkNativeDialog> answered(dialog);
                         }),
                         nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
  (void)dialog.release();  // the handler above holds it now
}

void WindowShell::finish_pick(const std::shared_ptr<PendingPick>& pick, FolderPickAnswer answer) {
  expect_main_thread();
  pick->answer(std::move(answer));
  std::erase(open_picks_, pick);
}

void WindowShell::on_window_destroyed() {
  expect_main_thread();
  closed_.store(true);
  road_.close();  // threads waiting to send events go on, and send nothing
  view_ = nullptr;
  window_ = nullptr;
  // A task still waiting on a picker gets its answer instead of hanging.
  for (auto& pick : open_picks_) pick->answer({FolderPickAnswer::Kind::Lost, {}});
  open_picks_.clear();
  gtk_main_quit();
}
