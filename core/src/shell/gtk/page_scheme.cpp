// Serves the embedded page files under kelmo://localhost/ with the page's policy
// as a response header, so the policy holds before any byte of the page runs.
#include <libsoup/soup.h>

#include <fmt/format.h>

#include "shell/gtk/glib_holder.hpp"
#include "shell/gtk/window_handlers.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_shell.hpp"

namespace {

// The text is copied in literally, so a percent sign from an address is not read as a format. The
// request copies the error, and the holder frees this one.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  const GErrorHolder error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// Every path finishes the request exactly once, with an error or with the response; a path that
// returned without either would leave the load waiting.
void serve_page_request(WebKitURISchemeRequest* request, const WindowShell& shell) {
  expect_main_thread();
  const char* address = webkit_uri_scheme_request_get_uri(request);
  const GUriRef uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
  if (!uri) return finish_with_error(request, G_IO_ERROR_INVALID_ARGUMENT, fmt::format("bad address {}", address));
  // An address without a host yields null, which must not reach the std::string constructor.
  const std::string host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
  // The path comes percent-decoded and without query or fragment: "/a%20b.js?v=2" looks up "/a
  // b.js".
  std::string key = g_uri_get_path(uri.get());
  if (host != kPageHost) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, fmt::format("unknown host {}", host));
  if (key.empty() || key == "/") key = "/" + shell.context().start_page;

  auto file = shell.context().page_files.get(key);
  if (!file) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, file.error());

  // WebKit may read the body after this function returns, so the bytes move to a heap string that
  // the GBytes deletes with its last reference. Only the bytes leave `file`; its content type is
  // still used below.
  auto* bytes = new std::string(std::move(file->bytes));
  const GBytesRef body(g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  +[](gpointer data) { delete static_cast<std::string*>(data); }, bytes));
  // The stream takes its own reference to the bytes, so `body` can let go at return.
  const GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  const GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", shell.context().content_security_policy().c_str());
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}
