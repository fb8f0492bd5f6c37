// A minimal GTK 3 + WebKitGTK window serving the same benchmark pages through a custom
// scheme: the baseline of the program's window. Same usage and output as window_ours.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pages.h"

namespace {

// Page name from the command line; PageHTML answers any name other than "list" or "log" with the
// start page.
std::string page;
// True until the web view's first request, so "request" is printed once per run.
bool first = true;
GtkWidget* win = nullptr;

// Writes straight to the descriptor, with no stdio buffer, so a reader on a pipe sees each line at
// once.
void say(const std::string& line) {
  std::string l = line + "\n";
  (void)!::write(STDOUT_FILENO, l.data(), l.size());
}

void reply(WebKitURISchemeRequest* req, int status, const std::string& body, const char* type) {
  // The stream gets its own copy of the body, freed by g_free, because WebKit may read it after
  // this function has returned and the caller's string is gone.
  GInputStream* in =
      g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), body.size(), g_free);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, type);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // WebKit holds its own references by now; these calls drop ours.
  g_object_unref(resp);
  g_object_unref(in);
}

void onRequest(WebKitURISchemeRequest* req, gpointer) {
  if (first) {
    first = false;
    say("request");
  }
  std::string path = webkit_uri_scheme_request_get_path(req);
  if (path == "/" || path.empty()) {
    reply(req, 200, quorvel::bench::PageHTML(page), "text/html");
  } else if (path == "/ready") {
    say("ready");
    reply(req, 204, "", "text/plain");
  } else if (path == "/result") {
    // The path leaves out the query, so the result text is cut from the full URI.
    std::string uri = webkit_uri_scheme_request_get_uri(req);
    size_t q = uri.find('?');
    // Undoes the page's encodeURIComponent: "fps%3D60.0" becomes "fps=60.0". A malformed escape
    // gives null, printed as an empty result.
    char* text = g_uri_unescape_string(q == std::string::npos ? "" : uri.c_str() + q + 1, nullptr);
    say(std::string("result ") + (text ? text : ""));
    g_free(text);
    reply(req, 204, "", "text/plain");
    // Ends the run: the destroy signal calls gtk_main_quit, and main returns 0. The start page
    // sends no result, so its window stays open until closed from outside.
    gtk_widget_destroy(win);
  } else {
    reply(req, 404, "", "text/plain");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_bare PAGE always|never|own DATA_DIR\n");
    return 2;
  }
  page = argv[1];
  const std::string policy = argv[2];
  gtk_init(nullptr, nullptr);
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", argv[3], nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  // Registered before the load below, which needs the handler.
  webkit_web_context_register_uri_scheme(ctx, "quorvel", onRequest, nullptr, nullptr);
  // The pages fetch from their own scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx),
                                                              "quorvel");
  win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  // "own" keeps WebKit's default policy; any word other than "own" or "never" means always.
  if (policy != "own")
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     policy == "never"
                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quorvel://app/");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
