// What the page may do with the window: it stays on its own origin, links that
// would open a new window go to the system's handler when the opener admits
// them, and alert and confirm show native message boxes.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <string>

#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

bool is_page_origin(const char* address) {
  const std::string prefix = fmt::format("{}://{}/", kPageScheme, kPageHost);
  return address && std::string_view(address).starts_with(prefix);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  auto& shell = *static_cast<WindowShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a second window: an admitted address goes to the system's handler.
    if (address) (void)open_with_system(shell, address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The bridge belongs to the embedded page only: the view never leaves its origin.
  if (is_page_origin(address)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

using ScriptDialogRef = GlibHolder<WebKitScriptDialog, webkit_script_dialog_unref>;

struct OpenDialog {
  ScriptDialogRef dialog;
};

gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto& shell = *static_cast<WindowShell*>(self);
  const auto kind = webkit_script_dialog_get_dialog_type(dialog);
  // Under WebDriver the driver answers dialogs itself.
  if (shell.options().automation) return FALSE;
  if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  if (!shell.window()) return FALSE;

  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(shell.window()), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), shell.context().identity.product_name.c_str());
  // Answered later: the page's script waits while the window keeps running.
  auto* open = new OpenDialog{ScriptDialogRef(webkit_script_dialog_ref(dialog))};
  g_signal_connect_data(
      box, "response", as_callback([](GtkDialog* box, int response, gpointer data) {
        auto* open = static_cast<OpenDialog*>(data);
        WebKitScriptDialog* dialog = open->dialog.get();
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
          webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
        webkit_script_dialog_close(dialog);
        gtk_widget_destroy(GTK_WIDGET(box));
      }),
      open,
      +[](gpointer data, GClosure*) {
        expect_main_thread();
        delete static_cast<OpenDialog*>(data);
      },
      GConnectFlags(0));
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

Result<void> open_with_system(const WindowShell& shell, std::string_view address) {
  if (!shell.context().opener_admits(address)) return fail(fmt::format("열 수 없는 주소입니다: {}", address));
  const std::string uri(address);
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  return {};
}

void connect_page_policies(WindowShell& shell, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog), &shell);
}
