// The window shell proper, built as a module of its own (libquorvel-window.so) so that GTK and
// WebKit are loaded only when a window opens. It uses none of the program's own libraries.
#include "platform/window/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvel::window {
namespace {

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::mutex hooksMu;
TestHooks hooks;

TestHooks currentHooks() {
  std::lock_guard lk(hooksMu);
  return hooks;
}

// What the main loop and the workers share for the life of one window. Workers hold it after
// the window is gone; `alive` tells them not to touch GTK objects then.
struct Shared {
  Settings settings;
  std::string origin;
  std::atomic<bool> alive{true};
  GtkWidget* win = nullptr;   // main loop only
  GtkWidget* view = nullptr;  // main loop only
  bool loadedOnce = false;    // main loop only
};

std::mutex runningMu;
std::shared_ptr<Shared> running;
bool closeAsked = false;  // CloseRunning came before the window was up

// Queues f onto the main loop.
void onMain(std::function<void()> f) {
  auto* fn = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

class WindowImpl final : public Window {
 public:
  explicit WindowImpl(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void Present() override {
    withWindow(
        [](GtkWindow* w) {
          gtk_window_deiconify(w);
          gtk_widget_show(GTK_WIDGET(w));
          gtk_window_present(w);
          gtk_window_set_keep_above(w, TRUE);
          gtk_window_set_keep_above(w, FALSE);
        },
        "present");
  }
  void SetUrgent() override {
    withWindow([](GtkWindow* w) { gtk_window_set_urgency_hint(w, TRUE); }, "urgent");
  }
  void Beep() override {
    withWindow(
        [](GtkWindow* w) {
          if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_beep(g);
        },
        "beep");
  }
  void Close() override {
    withWindow([](GtkWindow* w) { gtk_window_close(w); }, "close");
  }

 private:
  void withWindow(void (*op)(GtkWindow*), const char* name) {
    auto s = s_;
    onMain([s, op, name] {
      if (!s->alive || !s->win) return;
      op(GTK_WINDOW(s->win));
      if (auto h = currentHooks(); h.did) h.did(name);
    });
  }
  std::shared_ptr<Shared> s_;
};

// ---- requests of the web view ----

std::string targetOf(const std::string& uri, const std::string& scheme) {
  std::string prefix = scheme + "://app";
  std::string t = startsWith(uri, prefix) ? uri.substr(prefix.size()) : std::string();
  if (t.empty() || t[0] != '/') t.insert(t.begin(), '/');
  return t;
}

std::string readAll(GInputStream* in) {
  std::string out;
  if (!in) return out;
  char buf[16384];
  while (true) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void finish(WebKitURISchemeRequest* req, const Response& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* hs = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : r.headers) {
    if (lower(k) == "content-type") webkit_uri_scheme_response_set_content_type(resp, v.c_str());
    soup_message_headers_append(hs, k.c_str(), v.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(resp, hs);  // takes hs
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(in);
  g_bytes_unref(bytes);
}

void onSchemeRequest(WebKitURISchemeRequest* req, gpointer data) {
  auto s = *static_cast<std::shared_ptr<Shared>*>(data);
  Request r;
  const char* m = webkit_uri_scheme_request_get_http_method(req);
  r.method = m ? m : "GET";
  r.target = targetOf(webkit_uri_scheme_request_get_uri(req), s->settings.scheme);
  if (SoupMessageHeaders* hs = webkit_uri_scheme_request_get_http_headers(req)) {
    soup_message_headers_foreach(
        hs,
        [](const char* name, const char* value, gpointer out) {
          static_cast<Headers*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  r.body = readAll(webkit_uri_scheme_request_get_http_body(req));
  g_object_ref(req);
  // The handler may take minutes (AI requests): it runs off the main loop, and only the answer
  // comes back to it.
  std::thread([s, req, r = std::move(r)]() mutable {
    Response resp;
    try {
      resp = s->settings.handler(r);
    } catch (...) {
      resp = Response{500, {}, {}};  // the handler gives its own answers, errors included
    }
    onMain([s, req, r = std::move(r), resp = std::move(resp)] {
      if (s->alive) {
        finish(req, resp);
        if (auto h = currentHooks(); h.served) h.served(r, resp.status);
      }
      g_object_unref(req);
    });
  }).detach();
}

// ---- navigation ----

bool isWebAddress(const std::string& uri) {
  std::string l = lower(uri);
  return startsWith(l, "http://") || startsWith(l, "https://");
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto& s = *static_cast<std::shared_ptr<Shared>*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  std::string uri = u ? u : "";
  bool own = startsWith(uri, s->settings.scheme + "://app");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || uri == "about:blank")) return FALSE;
  webkit_policy_decision_ignore(d);
  if (!own && isWebAddress(uri) && s->settings.openOutside) s->settings.openOutside(uri);
  return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto& s = *static_cast<std::shared_ptr<Shared>*>(data);
  if (ev != WEBKIT_LOAD_FINISHED || s->loadedOnce) return;
  s->loadedOnce = true;
  TestHooks h = currentHooks();
  if (!h.loaded) return;
  std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  if (h.snapshotPath.empty()) {
    h.loaded(uri);
    return;
  }
  struct Snap {
    TestHooks h;
    std::string uri;
    WebKitWebView* view;  // a reference of its own until the snapshot is written
  };
  auto take = [](gpointer p) -> gboolean {
    auto* snap = static_cast<Snap*>(p);
    webkit_web_view_get_snapshot(
        snap->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer q) {
          auto* snap = static_cast<Snap*>(q);
          if (cairo_surface_t* surf =
                  webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
            cairo_surface_write_to_png(surf, snap->h.snapshotPath.c_str());
            cairo_surface_destroy(surf);
          }
          snap->h.loaded(snap->uri);
          g_object_unref(snap->view);
          delete snap;
        },
        snap);
    return G_SOURCE_REMOVE;
  };
  auto* snap = new Snap{h, uri, WEBKIT_WEB_VIEW(g_object_ref(view))};
  if (h.snapshotDelayMs > 0)
    g_timeout_add(static_cast<guint>(h.snapshotDelayMs), take, snap);
  else
    take(snap);
}

// Light or dark as the desktop says, read from the settings portal when a session bus is
// there; without one GTK's own theme settings stand.
void followSystemTheme() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* v =
      g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "Read",
                                  g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  if (v) {
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
      GVariant* next = g_variant_get_variant(inner);
      g_variant_unref(inner);
      inner = next;
    }
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner) == 1)
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    if (inner) g_variant_unref(inner);
    g_variant_unref(v);
  }
  g_object_unref(bus);
}

void closeRunning() {
  std::lock_guard lk(runningMu);
  if (running)
    WindowImpl(running).Close();
  else
    closeAsked = true;
}

// The web context of the window: its data folders, and the app's scheme served by
// onSchemeRequest with `keep` (freed with the context).
WebKitWebContext* newWebContext(const Settings& settings, std::shared_ptr<Shared>* keep) {
  if (!settings.dataDir.empty()) g_mkdir_with_parents(settings.dataDir.c_str(), 0755);
  WebKitWebsiteDataManager* dm = nullptr;
  if (!settings.dataDir.empty()) {
    std::string cache = settings.dataDir + "/cache";
    dm = webkit_website_data_manager_new("base-data-directory", settings.dataDir.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
  }
  WebKitWebContext* wctx =
      dm ? webkit_web_context_new_with_website_data_manager(dm) : webkit_web_context_new();
  if (dm) g_object_unref(dm);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, settings.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, settings.scheme.c_str());
  webkit_web_context_register_uri_scheme(wctx, settings.scheme.c_str(), onSchemeRequest, keep,
                                         [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
  return wctx;
}

// The top-level window with its title, icons, sizes and urgency hint; closing it ends the loop.
GtkWidget* newWindow(const Settings& settings) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), settings.title.c_str());
  GList* icons = nullptr;
  for (const auto& f : settings.iconFiles)
    if (GdkPixbuf* pb = gdk_pixbuf_new_from_file(f.c_str(), nullptr)) icons = g_list_append(icons, pb);
  if (icons) {
    gtk_window_set_icon_list(GTK_WINDOW(win), icons);
    gtk_window_set_default_icon_list(icons);  // the web view's dialogs (a file chooser)
    g_list_free_full(icons, g_object_unref);
  }
  if (settings.width > 0 && settings.height > 0)
    gtk_window_set_default_size(GTK_WINDOW(win), settings.width, settings.height);
  if (settings.minWidth > 0 && settings.minHeight > 0) {
    GdkGeometry g{};
    g.min_width = settings.minWidth;
    g.min_height = settings.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (settings.maximised) gtk_window_maximize(GTK_WINDOW(win));
  g_signal_connect(win, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  return win;
}

// The web view in the window's background colour, its policy and load signals given `keep`.
GtkWidget* newView(const Settings& settings, const TestHooks& h, WebKitWebContext* wctx,
                   std::shared_ptr<Shared>* keep) {
  const Colour& c = settings.background;
  GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, nullptr));
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
  // Never accelerated: that takes about a third off the memory of the window with WebKit's
  // processes, and the long lists and the run log scroll as well without it (bench_window).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   h.acceleration == "always"
                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), keep);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), keep);
  return view;
}

bool run(const Settings& settings, const TestHooks& h, std::string* err) {
  {
    std::lock_guard lk(hooksMu);
    hooks = h;
  }
  if (!settings.handler) {
    *err = "the window needs a request handler";
    return false;
  }
  // GTK would switch the whole process to the user's locale; numbers must stay locale-free.
  gtk_disable_setlocale();
  std::setlocale(LC_CTYPE, "");
  if (!settings.appName.empty()) g_set_prgname(settings.appName.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    *err = "no display to open the window on";
    return false;
  }
  followSystemTheme();

  auto s = std::make_shared<Shared>();
  s->settings = settings;
  s->origin = settings.scheme + "://app";
  // Freed with the context, after the loop; the view's signals go with the view before that.
  auto* keep = new std::shared_ptr<Shared>(s);
  WebKitWebContext* wctx = newWebContext(settings, keep);
  GtkWidget* win = newWindow(settings);
  GtkWidget* view = newView(settings, h, wctx, keep);
  gtk_container_add(GTK_CONTAINER(win), view);
  s->win = win;
  s->view = view;
  {
    std::lock_guard lk(runningMu);
    running = s;
    if (closeAsked) WindowImpl(s).Close();
  }

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (s->origin + "/").c_str());
  gtk_widget_show_all(win);
  if (settings.onStarted) {
    auto handle = std::make_shared<WindowImpl>(s);
    onMain([handle, &settings] { settings.onStarted(handle); });
  }
  gtk_main();

  s->alive = false;
  s->win = nullptr;
  s->view = nullptr;
  {
    std::lock_guard lk(runningMu);
    running.reset();
  }
  // Requests still being answered keep their own reference to the shared state.
  g_object_unref(wctx);
  return true;
}

const detail::ShellAPI api{detail::kShellVersion, run, closeRunning};

}  // namespace
}  // namespace quorvel::window

extern "C" __attribute__((visibility("default"))) const quorvel::window::detail::ShellAPI*
quorvel_window_shell() {
  return &quorvel::window::api;
}
