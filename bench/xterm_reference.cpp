// The terminal flood's reference: a bare page in the same kind of window and web view
// as the program's (GTK 3, WebKitGTK 4.1, 1240x830), with nothing of the core in
// between. Files are served from disk under bench://ref/; the page reports through
// its title, "done {json}" or "fail {text}", which is printed before the program ends.
//   xterm_reference URL /NAME=FILE...
// e.g. xterm_reference 'bench://ref/reference.html?chunk=65536' /reference.html=bench/flood/reference.html ...
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

// One Reference on main's stack is shared, by raw pointer, with both callbacks: serve looks
// requests up in its files, and on_title turns the page's report into its status, which main
// returns as the exit code. It has to outlive the main loop, since either callback can run until
// gtk_main returns.
struct Reference {
  std::map<std::string, std::string, std::less<>> files;  // "/name" -> path on disk
  // Stays 2 when the window is closed before the page reports; on_title makes it 0 for done and 1
  // for fail.
  int status = 2;
};

const char* content_type(std::string_view name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".js")) return "text/javascript";
  if (name.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Mapped, not read: the flood's bytes are tens of megabytes.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = static_cast<Reference*>(data)->files;
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const auto found = files.find(path);
  if (found == files.end()) return fail_request(request, "no file " + path);
  GError* error = nullptr;
  GMappedFile* mapped = g_mapped_file_new(found->second.c_str(), FALSE, &error);
  if (!mapped) {
    fail_request(request, found->second + ": " + error->message);
    g_error_free(error);
    return;
  }
  // The bytes hold their own reference to the mapping, the stream one to the bytes and the
  // response one to the stream, so each local reference can be dropped here while WebKit is still
  // reading.
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* reference = static_cast<Reference*>(data);
  const char* title = webkit_web_view_get_title(view);
  // The title can be null, and a string_view must not be built from null.
  if (!title) return;
  const std::string_view text(title);
  if (text.starts_with("done ")) {
    // Both prefixes are five characters long, so "done {}" prints "{}".
    std::printf("%s\n", title + 5);
    reference->status = 0;
  } else if (text.starts_with("fail ")) {
    std::fprintf(stderr, "xterm_reference: %s\n", title + 5);
    reference->status = 1;
  } else {
    // Any other title is no report, so the loop keeps running.
    return;
  }
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL /NAME=FILE...\n", argv[0]);
    return 2;
  }
  Reference reference;
  for (int i = 2; i < argc; ++i) {
    // The first '=' splits, so "/a=b=c" maps "/a" to "b=c"; a name given twice keeps its last
    // file.
    const char* equals = std::strchr(argv[i], '=');
    if (argv[i][0] != '/' || !equals) {
      std::fprintf(stderr, "xterm_reference: not /NAME=FILE: %s\n", argv[i]);
      return 2;
    }
    reference.files[std::string(argv[i], static_cast<std::size_t>(equals - argv[i]))] = equals + 1;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  // The view made below uses this default context, so the scheme must be registered before the
  // page loads.
  webkit_web_context_register_uri_scheme(context, "bench", serve, &reference, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "xterm reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 830);
  GtkWidget* view = webkit_web_view_new();
  // Connected before the load starts, so no title change is missed.
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &reference);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return reference.status;
}
