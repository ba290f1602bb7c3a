// The shell's own commands that a WebKitGTK window can answer: events, the
// application's identity, read-only window and web-view queries, the maximise
// toggle and the opener. Main thread.
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

using Builtin = Reply (*)(WindowShell&, const Json&);

// A missing key and a value of another type fail with the same text, which names the command and
// the key. An empty string passes, so a caller that cannot use one must check for it, as event_arg
// does.
Result<std::string> text_arg(const Json& args, const char* key, std::string_view command) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string())
    return fail(fmt::format("창 명령 {}에 글자 인수 {}가 필요합니다.", command, key));
  return found->get<std::string>();
}

// Event names: letters, digits and "-", "/", ":", "_", as the core's own names.
Result<std::string> event_arg(const Json& args, std::string_view command) {
  auto name = text_arg(args, "event", command);
  if (!name) return name;
  const bool valid = !name->empty() && std::ranges::all_of(*name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return fail(fmt::format("잘못된 이벤트 이름입니다: {}", *name));
  return name;
}

GtkWindow* window_of(WindowShell& shell) { return shell.window() ? GTK_WINDOW(shell.window()) : nullptr; }

// Turns a missing window into an error reply, so commands that start here can use the pointer
// without a null check.
Result<GtkWindow*> open_window(WindowShell& shell) {
  if (GtkWindow* window = window_of(shell)) return window;
  return fail("창이 닫혔습니다.");
}

// The window's frame with its decorations, in device pixels.
Result<GdkRectangle> device_frame(WindowShell& shell) {
  KELMO_TRY(window, open_window(shell));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*window));
  // A GTK widget has no GdkWindow until it is realized, so an open window can still fail here.
  if (!gdk) return fail("창이 아직 화면에 없습니다.");
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  // GDK reports the frame in application pixels, so position and size are both multiplied: a frame
  // at 10, 20 of 800 by 600 with scale 2 becomes 20, 40 and 1600 by 1200.
  const int scale = gdk_window_get_scale_factor(gdk);
  return GdkRectangle{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

OrderedJson size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
OrderedJson point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor becomes JSON null, which lets the monitor queries pass on GDK's answer unchecked.
// A monitor without a model name keeps its entry, with a null name.
OrderedJson monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? OrderedJson(model) : OrderedJson(nullptr)},
          {"position", point_json(area.x * scale, area.y * scale)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"scale_factor", scale}};
}

// The query is a template argument, so each instance is a plain function that fits the Builtin
// pointer. The cast matters because GTK's gboolean is an int and would otherwise reach the page as
// a number instead of true or false.
template <auto Query>
Reply window_flag(WindowShell& shell, const Json&) {
  KELMO_TRY(window, open_window(shell));
  return OrderedJson(static_cast<bool>(Query(*window)));
}

// Without a GdkWindow the flag counts as not set, so a window that is not yet realized answers
// false where device_frame would fail.
bool state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

// Nothing is registered here: the bridge script keeps the handlers itself and adds one after this
// reply succeeds. An invalid name rejects the page's promise, and no handler is added.
Reply event_listen(WindowShell&, const Json& args) {
  KELMO_TRY(name, event_arg(args, "event|listen"));
  return OrderedJson(nullptr);
}

// The name is checked before anything is emitted, and a missing payload goes out as null.
Reply event_emit(WindowShell& shell, const Json& args) {
  KELMO_TRY(name, event_arg(args, "event|emit"));
  // The same road as the core's own events.
  shell.emit(*name, text::to_ordered(args.value("payload", Json())));
  return OrderedJson(nullptr);
}

// Both arguments are checked first. A target other than the main window's label then emits nothing
// and still answers null, not an error.
Reply event_emit_to(WindowShell& shell, const Json& args) {
  KELMO_TRY(target, text_arg(args, "target", "event|emit_to"));
  KELMO_TRY(name, event_arg(args, "event|emit_to"));
  if (*target == kMainWindowLabel) shell.emit(*name, text::to_ordered(args.value("payload", Json())));
  return OrderedJson(nullptr);
}

Reply opener_open_url(WindowShell& shell, const Json& args) {
  KELMO_TRY(url, text_arg(args, "url", "opener|open_url"));
  // A failure to open becomes the reply's error; on success the page gets null.
  KELMO_TRY(opened, open_with_system(shell, *url));
  return OrderedJson(nullptr);
}

Reply opener_reveal_item(WindowShell& shell, const Json& args) {
  KELMO_TRY(path, text_arg(args, "path", "opener|reveal_item"));
  std::error_code ec;
  const std::filesystem::path item(*path);
  // A relative path would depend on the process's working directory, so it is refused. The
  // error_code overload keeps exists from throwing; a failed lookup counts as not found and gives
  // the same text.
  if (!item.is_absolute() || !std::filesystem::exists(item, ec))
    return fail(fmt::format("항목을 찾지 못했습니다: {}", *path));
  // Shows the folder that holds the item; nothing inside it is opened or run.
  const auto folder = item.parent_path();
  const GTextHolder uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!uri) return fail(fmt::format("항목을 찾지 못했습니다: {}", *path));
  // Asynchronous and without a callback: the null reply says that the launch was asked for, not
  // that it succeeded.
  g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
  (void)shell;
  return OrderedJson(nullptr);
}

// The one table behind both served_builtins and run_builtin, so an entry added here is served and
// runnable together. Keys carry no "shell:" prefix, since route_command has cut it off, and
// std::less<> allows lookup by string_view without building a string.
const std::map<std::string, Builtin, std::less<>>& builtins() {
  static const std::map<std::string, Builtin, std::less<>> table{
      {"event|listen", event_listen},
      {"event|unlisten", [](WindowShell&, const Json&) -> Reply { return OrderedJson(nullptr); }},
      {"event|emit", event_emit},
      {"event|emit_to", event_emit_to},
      {"opener|open_url", opener_open_url},
      {"opener|reveal_item", opener_reveal_item},
      {"app|name", [](WindowShell& s, const Json&) -> Reply { return OrderedJson(s.context().identity.product_name); }},
      {"app|version", [](WindowShell& s, const Json&) -> Reply { return OrderedJson(s.context().identity.version_text); }},
      {"app|identifier", [](WindowShell& s, const Json&) -> Reply { return OrderedJson(s.context().identity.identifier); }},
      {"app|description", [](WindowShell& s, const Json&) -> Reply { return OrderedJson(s.context().identity.description); }},
      {"app|package_name", [](WindowShell& s, const Json&) -> Reply { return OrderedJson(s.context().identity.package_name); }},
      {"window|list", [](WindowShell&, const Json&) -> Reply { return OrderedJson::array({kMainWindowLabel}); }},
      {"window|label", [](WindowShell&, const Json&) -> Reply { return OrderedJson(kMainWindowLabel); }},
      {"window|title",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         // GTK returns null for a window with no title set; the page then gets an empty string.
         const char* title = gtk_window_get_title(*window);
         return OrderedJson(title ? title : "");
       }},
      {"window|scale_factor",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         return OrderedJson(gtk_widget_get_scale_factor(GTK_WIDGET(*window)));
       }},
      {"window|inner_size",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         // gtk_window_get_size answers in application pixels, so 1000 by 700 at scale 2 is
         // reported as 2000 by 1400.
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
         int width = 0, height = 0;
         gtk_window_get_size(*window, &width, &height);
         return size_json(width * scale, height * scale);
       }},
      {"window|outer_size",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(frame, device_frame(s));
         return size_json(frame->width, frame->height);
       }},
      {"window|inner_position",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*window));
         if (!gdk) return fail("창이 아직 화면에 없습니다.");
         int x = 0, y = 0;
         // The origin is that of the GdkWindow in root coordinates, while outer_position takes its
         // corner from the frame extents.
         gdk_window_get_origin(gdk, &x, &y);
         const int scale = gdk_window_get_scale_factor(gdk);
         return point_json(x * scale, y * scale);
       }},
      {"window|outer_position",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(frame, device_frame(s));
         return point_json(frame->x, frame->y);
       }},
      {"window|is_fullscreen", window_flag<[](GtkWindow* w) { return state_has(w, GDK_WINDOW_STATE_FULLSCREEN); }>},
      {"window|is_minimized", window_flag<[](GtkWindow* w) { return state_has(w, GDK_WINDOW_STATE_ICONIFIED); }>},
      {"window|is_maximized", window_flag<[](GtkWindow* w) { return state_has(w, GDK_WINDOW_STATE_MAXIMIZED); }>},
      {"window|is_focused", window_flag<[](GtkWindow* w) { return gtk_window_is_active(w); }>},
      {"window|is_decorated", window_flag<[](GtkWindow* w) { return gtk_window_get_decorated(w); }>},
      {"window|is_resizable", window_flag<[](GtkWindow* w) { return gtk_window_get_resizable(w); }>},
      {"window|is_maximizable", window_flag<[](GtkWindow* w) { return gtk_window_get_resizable(w); }>},
      {"window|is_closable", window_flag<[](GtkWindow* w) { return gtk_window_get_deletable(w); }>},
      {"window|is_visible", window_flag<[](GtkWindow* w) { return gtk_widget_is_visible(GTK_WIDGET(w)); }>},
      {"window|is_enabled", window_flag<[](GtkWindow* w) { return gtk_widget_is_sensitive(GTK_WIDGET(w)); }>},
      {"window|is_modal", window_flag<[](GtkWindow* w) { return gtk_window_get_modal(w); }>},
      {"window|theme",
       [](WindowShell&, const Json&) -> Reply {
         // Must be a gboolean, not a bool: g_object_get writes a whole int through the pointer.
         gboolean prefer_dark = FALSE;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
         return OrderedJson(prefer_dark ? "dark" : "light");
       }},
      {"window|current_monitor",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*window));
         // A window not yet realized is on no monitor, which is answered with null and not with an
         // error.
         if (!gdk) return OrderedJson(nullptr);
         return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
       }},
      {"window|primary_monitor",
       [](WindowShell&, const Json&) -> Reply {
         // GDK may have no primary monitor to name; monitor_json turns that null into a JSON null.
         return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
       }},
      {"window|available_monitors",
       [](WindowShell&, const Json&) -> Reply {
         GdkDisplay* display = gdk_display_get_default();
         OrderedJson list = OrderedJson::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
           list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         return list;
       }},
      {"window|monitor_from_point",
       [](WindowShell&, const Json& args) -> Reply {
         // Both must be present and numeric; whole and fractional numbers are accepted alike.
         const auto x = args.find("x");
         const auto y = args.find("y");
         if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
           return fail("창 명령 window|monitor_from_point에 숫자 인수 x, y가 필요합니다.");
         GdkDisplay* display = gdk_display_get_default();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           GdkMonitor* monitor = gdk_display_get_monitor(display, i);
           GdkRectangle area;
           gdk_monitor_get_geometry(monitor, &area);
           const int scale = gdk_monitor_get_scale_factor(monitor);
           // The point comes in device pixels and the area is in application pixels, so the point
           // is divided by the scale of the monitor being tried: x 3000 at scale 2 is 1500, inside
           // an area from 0 to 1920.
           const double px = x->get<double>() / scale, py = y->get<double>() / scale;
           // The right and bottom edges are left out, so of two monitors side by side at the same
           // scale, the first 1920 wide, x 1920 belongs to the second. The first match in GDK's
           // order wins.
           if (px >= area.x && px < area.x + area.width && py >= area.y && py < area.y + area.height)
             return monitor_json(monitor);
         }
         // A point outside each monitor's area is a valid question with the answer null.
         return OrderedJson(nullptr);
       }},
      {"window|cursor_position",
       [](WindowShell&, const Json&) -> Reply {
         GdkDisplay* display = gdk_display_get_default();
         GdkSeat* seat = gdk_display_get_default_seat(display);
         // A display may have no default seat, and a seat may have no pointer; both end in the one
         // error below.
         GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
         if (!pointer) return fail("포인터 장치가 없습니다.");
         int x = 0, y = 0;
         gdk_device_get_position(pointer, nullptr, &x, &y);
         return point_json(x, y);
       }},
      {"window|toggle_maximize",
       [](WindowShell& s, const Json&) -> Reply {
         KELMO_TRY(window, open_window(s));
         // The branch follows the state GDK last reported. Maximising and unmaximising are
         // requests to the window manager, so the reply does not mean that the change has already
         // happened.
         if (state_has(*window, GDK_WINDOW_STATE_MAXIMIZED))
           gtk_window_unmaximize(*window);
         else
           gtk_window_maximize(*window);
         return OrderedJson(nullptr);
       }},
      {"webview|list",
       [](WindowShell&, const Json&) -> Reply {
         // The inner braces hold pairs that start with a string and so become an object; the
         // explicit array call keeps the outer level a list with that one entry.
         return OrderedJson::array({OrderedJson{{"label", kMainWindowLabel}, {"window", kMainWindowLabel}}});
       }},
      {"webview|position", [](WindowShell&, const Json&) -> Reply { return point_json(0, 0); }},
      {"webview|size",
       [](WindowShell& s, const Json&) -> Reply {
         // This query depends on the web view and not on the window, so it tests the view itself
         // before using it.
         if (!s.view()) return fail("창이 닫혔습니다.");
         GtkWidget* view = GTK_WIDGET(s.view());
         const int scale = gtk_widget_get_scale_factor(view);
         return size_json(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale);
       }},
  };
  return table;
}

}  // namespace

// Derived once from the table's keys, so route_command answers Serve just for names that have a
// handler.
const std::set<std::string, std::less<>>& served_builtins() {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& [name, _] : builtins()) out.insert(name);
    return out;
  }();
  return names;
}

Reply run_builtin(WindowShell& shell, std::string_view name, const Json& args) {
  // The handlers call GTK and GDK, which must be used from the main thread.
  expect_main_thread();
  const auto found = builtins().find(name);
  // A name that came through route_command with served_builtins is always found; this keeps a
  // direct call with another name from dereferencing the end iterator, and gives the same text as
  // an unsupported route.
  if (found == builtins().end()) return fail(fmt::format("이 창에서는 지원하지 않는 창 명령입니다: {}", name));
  return found->second(shell, args);
}
