// The page comes back when the web process that draws it ends (a crash, the
// out-of-memory killer, a graphics fault): the view loads the start page again and
// the page rebuilds itself from the core, which kept everything. A page that
// keeps dying is left alone, with a message to restart the program.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_revival.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

struct Revival {
  WindowShell* shell;
  PageRevival budget;
};

void tell_the_user_to_restart(WindowShell& shell) {
  if (!shell.window()) return;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(shell.window()),
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "화면을 다시 띄우지 못했습니다.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "바노 켈모를 닫고 다시 시작해 주세요.");
  gtk_window_set_title(GTK_WINDOW(box), shell.context().identity.product_name.c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  expect_main_thread();
  auto& revival = *static_cast<Revival*>(data);
  WindowShell& shell = *revival.shell;
  if (shell.window_closed() || shell.view() != view) return;
  if (!revival.budget.may_reload(PageRevival::Clock::now())) return tell_the_user_to_restart(shell);
  webkit_web_view_load_uri(view, shell.page_address().c_str());
}

}  // namespace

void connect_page_revival(WindowShell& shell, WebKitWebView* view) {
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), new Revival{&shell, {}},
                        +[](gpointer data, GClosure*) { delete static_cast<Revival*>(data); }, GConnectFlags(0));
}
