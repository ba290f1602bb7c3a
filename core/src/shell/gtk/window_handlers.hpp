#pragma once
// The GTK and WebKit handlers that WindowShell connects to its window and
// view; each lives in a file of its own. Everything here runs on the main thread.
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

class WindowShell;

// kelmo://localhost/<key>: the embedded page files with the page's policy header.
void serve_page_request(WebKitURISchemeRequest* request, const WindowShell& shell);

// The invoke channel: one message from the page, answered through `reply`.
void handle_invoke_message(WindowShell& shell, JSCValue* message, WebKitScriptMessageReply* reply);

// The shell's own commands that this shell serves, and running one of them.
const std::set<std::string, std::less<>>& served_builtins();
Reply run_builtin(WindowShell& shell, std::string_view name, const Json& args);

// Navigation and dialogs of the page.
void connect_page_policies(WindowShell& shell, WebKitWebView* view);

// Loads the page again when its web process ends.
void connect_page_revival(WindowShell& shell, WebKitWebView* view);

// Opens an address with the system's handler when the opener's scope admits it.
Result<void> open_with_system(const WindowShell& shell, std::string_view address);

// A capture-less lambda as a GObject signal handler.
template <class Handler>
GCallback as_callback(Handler handler) {
  return reinterpret_cast<GCallback>(+handler);
}
