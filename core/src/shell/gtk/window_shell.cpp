/*
 * Builds the window with its web view and carries messages between the page and the program.
 * prepare_web_context() has to run before open_main_window(), which creates the view on the same
 * default web context and loads the page through the scheme registered there. Page messages come
 * in through the content manager's script handler. Events go out through road_, whose callback
 * queues deliver_batch() on the main loop; a further batch is scheduled when the page's call for
 * the last one is over. The callbacks hold a raw pointer to the shell, so it has to outlive them.
 */
#include "shell/gtk/window_shell.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/task_runner.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_text.hpp"
#include "tools/pty/pty_state.hpp"

namespace {

// Decodes the PNG held in the context. The result is empty when the data does not decode, and the
// window then opens without an icon.
GObjectRef<GdkPixbuf> window_icon(const AppContext& context) {
  const GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GObjectRef<GdkPixbuf> icon;
  if (gdk_pixbuf_loader_write(loader.get(), context.window_icon_png.data(), context.window_icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's own
    // add_alpha makes a new pixbuf, so the icon outlives the loader that owns `decoded`. FALSE
    // means that no colour is turned transparent, which leaves the three zeros without effect.
    if (decoded) icon.reset(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));  // raw RGBA
  } else {
    // A loader has to be closed before its last reference goes, also after a failed write.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
  return icon;
}

// Without global_bridge the manager stays bare: the page gets neither the script nor a handler to
// send messages to.
GObjectRef<WebKitUserContentManager> bridge_content_manager(WindowShell& shell) {
  GObjectRef<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  if (!shell.context().global_bridge) return manager;
  const std::string script(bridge_script());
  // Injected at document start, so the bridge is there before the page's own scripts run, and into
  // the top frame only, so embedded frames do not get it.
  const GlibHolder<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager.get(), user_script.get());  // takes its own reference

  // The handler's name is the signal's detail. The signal is connected before the handler is
  // registered, so no message can arrive while nobody listens.
  const std::string signal = fmt::format("script-message-with-reply-received::{}", kBridgeHandlerName);
  g_signal_connect(manager.get(), signal.c_str(),
                   as_callback([](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     handle_invoke_message(*static_cast<WindowShell*>(self), message, reply);
                     // TRUE tells WebKit that the message is dealt with here, the reply included.
                     return TRUE;
                   }),
                   &shell);
  // The null world name means the default script world, the one the page's own scripts run in.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), std::string(kBridgeHandlerName).c_str(), nullptr);
  return manager;
}

}  // namespace

WindowShell::WindowShell(AppContext context, ShellOptions options)
    : context_(std::move(context)), options_(options) {}

std::string WindowShell::page_address() const {
  return fmt::format("{}://{}/{}", kPageScheme, kPageHost, context_.start_page);
}

void WindowShell::prepare_web_context() {
  expect_main_thread();
  WebKitWebContext* web_context = webkit_web_context_get_default();
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        serve_page_request(request, *static_cast<WindowShell*>(self));
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Makes WebKit treat the scheme like https, so the page counts as a secure context and its files
  // are not mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

  if (!options_.automation) return;
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  // Runs when a driver opens a session: it reports the program's name and version, then waits for
  // the request for a view.
  g_signal_connect(web_context, "automation-started",
                   as_callback([](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                     auto* shell = static_cast<WindowShell*>(self);
                     const GlibHolder<WebKitApplicationInfo, webkit_application_info_unref> info(
                         webkit_application_info_new());
                     webkit_application_info_set_name(info.get(), shell->context().identity.package_name.c_str());
                     const auto& v = shell->context().identity.version;
                     webkit_application_info_set_version(info.get(), v.major, v.minor, v.patch);
                     webkit_automation_session_set_application_info(session, info.get());
                     // The driver is given the existing view instead of a new one. That works only
                     // for a view created with is-controlled-by-automation, which
                     // open_main_window() sets from the same option.
                     g_signal_connect(session, "create-web-view",
                                      as_callback([](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                        return static_cast<WindowShell*>(self)->view();
                                      }),
                                      self);
                   }),
                   this);
}

Result<void> WindowShell::open_main_window() {
  expect_main_thread();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("GTK에서 창을 만들지 못했습니다");
  gtk_widget_set_name(window, std::string(kMainWindowLabel).c_str());
  gtk_window_set_title(GTK_WINDOW(window), "바노 켈모");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 830);
  // Only the minimum is set; GDK_HINT_MIN_SIZE makes GTK ignore the zeros in the other fields.
  GdkGeometry limits{};
  limits.min_width = 900;
  limits.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (const auto icon = window_icon(context_)) gtk_window_set_icon(GTK_WINDOW(window), icon.get());

  // The view takes its own reference to the manager; the view itself is floating,
  // sunk by the window it goes into.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                            "user-content-manager", bridge_content_manager(*this).get(),
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  // GTK owns a toplevel window until it is destroyed, so dropping the pointer would leave it
  // behind. The "destroy" handler is not connected yet, so on_window_destroyed() does not run for
  // this failure.
  if (!view) {
    gtk_widget_destroy(window);
    return fail("웹 보기를 만들지 못했습니다");
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // Set before the handlers are connected, since these receive the shell and can ask it for its
  // window and view.
  window_ = window;
  view_ = view;
  connect_page_policies(*this, view);
  connect_page_revival(*this, view);
  // A page that closes itself ends here. Destroying the window sets off the "destroy" handler
  // below, so both ways of closing lead to on_window_destroyed().
  g_signal_connect(view, "close", as_callback([](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);
  g_signal_connect(window, "destroy", as_callback([](GtkWidget*, gpointer self) {
                     static_cast<WindowShell*>(self)->on_window_destroyed();
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Loading starts after the policies are connected, so the first navigation already passes
  // through them.
  webkit_web_view_load_uri(view, page_address().c_str());
  gtk_widget_show_all(window);
  return {};
}

// Ownership is taken first and the raw pointers are published last, so another thread calling
// app() or pty() sees either null or a finished object. A second call would free the earlier
// states while a command may still hold their pointers.
void WindowShell::manage(std::unique_ptr<App> app, std::unique_ptr<PtyState> pty) {
  owned_app_ = std::move(app);
  owned_pty_ = std::move(pty);
  app_.store(owned_app_.get());
  pty_.store(owned_pty_.get());
}

// The window thread never waits for room: it is the one that makes room.
static bool may_wait_for_room() { return !on_main_thread(); }

void WindowShell::emit(std::string_view event, const OrderedJson& payload) {
  // As ASCII, on the sending thread: the page then holds it in one byte a character.
  road_.push(page_text(std::string(event)), text::ascii_json(page_text(text::dump_compact(payload))),
             may_wait_for_room());
}

// Only the alias is repaired as text. The bytes go on as they came, because page_text() would
// replace whatever in them is not valid UTF-8.
void WindowShell::emit_terminal_output(std::string_view alias, std::string_view bytes) {
  road_.push_terminal_output(page_text(std::string(alias)), bytes, may_wait_for_room());
}

// GLib lets any thread add an idle source, and the callback runs in the main loop; this is how
// work moves to the window thread. Default priority keeps it from waiting behind ordinary idle
// work. Each call gives one run.
void WindowShell::schedule_delivery() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer self) -> gboolean {
        static_cast<WindowShell*>(self)->deliver_batch();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// A floating string value that takes `text` over without a copy: the road makes
// only ASCII, so it goes to the call as it is.
static GVariant* string_variant(std::string text) {
  // The string moves to the heap so that its buffer keeps its address until the bytes are freed.
  auto owned = std::make_unique<std::string>(std::move(text));
  // The size counts the closing NUL, which a serialised GVariant string must contain: "ab" goes in
  // as 3 bytes.
  const GBytesRef bytes(g_bytes_new_with_free_func(
      owned->c_str(), owned->size() + 1, +[](gpointer data) { delete static_cast<std::string*>(data); }, owned.get()));
  owned.release();  // the bytes own it now
  // TRUE skips GVariant's own check of the data. The variant holds its own reference to the bytes,
  // so ours may go at the end of this function.
  return g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), TRUE);
}

void WindowShell::deliver_batch() {
  expect_main_thread();
  // With no page to deliver to, the road is closed instead of being emptied.
  if (closed_.load() || !view_) {
    road_.close();
    return;
  }
  auto call = road_.take_batch_call();
  // An empty text means there is nothing to send. No call is made, so delivered() is not reached
  // on this path.
  if (call.text.empty()) return;
  // The call takes numbers, strings and dictionaries: the outputs go as a
  // dictionary under their numbers.
  GVariantDict outputs;
  // Three outputs go under the keys "0", "1" and "2". The dictionary takes over each floating
  // string, so nothing has to be released in the loop.
  g_variant_dict_init(&outputs, nullptr);
  for (std::size_t i = 0; i < call.outputs.size(); ++i)
    g_variant_dict_insert_value(&outputs, std::to_string(i).c_str(), string_variant(std::move(call.outputs[i])));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "batch", string_variant(std::move(call.text)));
  // Ending `outputs` gives a floating value that `arguments` takes over, so only the outermost
  // dictionary needs a holder.
  g_variant_dict_insert_value(&arguments, "outputs", g_variant_dict_end(&outputs));
  // A call of one function that stays defined in the page; the page runs the
  // listeners before this call completes, and only then goes the next batch.
  static constexpr char kBody[] =
      "const shell = window.__SHELL__; if (shell && shell.__deliverBatch) shell.__deliverBatch(batch, outputs);";
  // Held by us and let go after the call: the web view does not take the
  // floating reference, and every batch's text stayed behind in memory.
  const GVariantRef argument_list(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  // The call returns at once, and the callback comes later on the main loop. It also comes when
  // the script failed, so one bad batch does not stop the ones after it. The -1 says that the body
  // ends at its NUL.
  webkit_web_view_call_async_javascript_function(
      view_, kBody, -1, argument_list.get(), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        expect_main_thread();
        {
          // Neither the value nor an error is wanted: only that the call is over.
          GErrorHolder error;
          const GObjectRef<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        }
        auto* shell = static_cast<WindowShell*>(self);
        // The next batch goes through a new turn of the main loop instead of being sent from
        // inside this callback, which leaves room for input and drawing.
        if (shell->road_.delivered()) shell->schedule_delivery();
      },
      this);
}

void WindowShell::spawn(std::function<void()> task) { spawn_detached_task(std::move(task)); }
