#include "shell/gtk/gtk_shell.h"

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include "applog/log.h"
#include "applog/startup_trace.h"
#include "base/json.h"
#include "bridge/app_methods.h"
#include "bridge/event_sink.h"
#include "shell/assets/assets.h"
#include "shell/gtk/page_runtime.h"
#include "shell/gtk/raise_channel.h"

namespace tavrix::gtkshell {

namespace {

constexpr const char* kScheme = "tavrix";
constexpr const char* kPageURI = "tavrix://app/";

// Owns one GObject reference.
template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* v) : p(v) {}
  ~GObjectRef() {
    if (p != nullptr) g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

// Runs fn on the UI thread; idle callbacks of one priority run in the order
// they were added, which keeps replies and events in order.
void dispatch(std::function<void()> fn) {
  auto* box = new std::function<void()>(std::move(fn));  // NOLINT(cppcoreguidelines-owning-memory)
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void traceLoad(WebKitLoadEvent e) {
  static constexpr std::array<const char*, 4> kNames{"started", "redirected", "committed",
                                                     "finished"};
  applog::traceStartup(std::string("page load ") + kNames.at(e));
}

// The window's icon from the page's logo, or null; any thread.
GdkPixbuf* drawIcon();

bool isWebURL(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

class GtkShell : public ShellServices {
 public:
  GtkShell(bridge::Core core, WindowOptions opts)
      : core_(std::move(core)), opts_(std::move(opts)) {}

  Status run();

  void emit(const std::string& name, const json& payload) override { events_.emit(name, payload); }
  Result<std::string> saveFileDialog(const std::string& title,
                                     const std::string& suggestedName) override;
  void openURL(const std::string& url) override;
  void quit() override;

  // A run ended: notify when runNotice asks for it. Any thread.
  void runEnded(const RunEnd& end);

 private:
  void buildView();
  void loadPage();
  void buildWindow();
  void setIcon();
  void onMessage(const std::string& text);
  void serveCall(int64_t id, std::string method, json args);
  void evaluate(const std::string& script);  // REQUIRES: UI thread
  std::string runSaveDialog(const std::string& title, const std::string& suggestedName);

  static void serveAsset(WebKitURISchemeRequest* request, gpointer data);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer data);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* d,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* e, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent e, gpointer self);

  bridge::Core core_;
  WindowOptions opts_;
  bridge::EventSink events_;
  std::thread::id uiThread_;
  GtkWidget* window_ = nullptr;    // UI thread only; null once destroyed
  WebKitWebView* view_ = nullptr;  // UI thread only; null once destroyed
  std::atomic<bool> firstCallLogged_{false};
  // The core's start-up; set before the main loop runs, read by calls after.
  std::shared_future<void> started_;
  std::future<void> icon_;  // drawing the window's icon
  // Whether the user can see the window: focused and not minimised.
  std::atomic<bool> active_{false};
  std::atomic<bool> iconified_{false};

  // The last button press on the view, where a window move starts from.
  struct {
    int button = 1;
    double xRoot = 0, yRoot = 0;
    guint32 time = GDK_CURRENT_TIME;
  } press_;  // UI thread only
};

Status GtkShell::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open a display for the window (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  applog::traceStartup("gtk init");
  uiThread_ = std::this_thread::get_id();
  // Starting the web process is the longest step of opening the window, so
  // the page load is asked first and the window and the core are built while
  // it starts. The page's requests and calls are served only by the main
  // loop, which runs after the start-up hook: nothing can call in before it.
  buildView();
  loadPage();
  applog::traceStartup("page load asked");
  buildWindow();
  applog::traceStartup("window shown");
  if (!opts_.raiseSocket.empty()) {
    listenForRaise(opts_.raiseSocket, [this] {
      if (window_ == nullptr) return;
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_present(GTK_WINDOW(window_));
    });
  }
  if (!notify_init(opts_.title.c_str())) applog::log("window: notifications unavailable");
  applog::traceStartup("notify init");

  // Events reach the page on the UI thread, in the order they were emitted.
  events_.subscribe([this](const std::string& name, const json& payload) {
    std::string script = "window.__agentBridgeNative.event(" + marshalJSON(json(name)) + ", " +
                         marshalJSON(payload) + ");";
    dispatch([this, script = std::move(script)] { evaluate(script); });
  });

  // The core's start-up reads files, the database and the keyring. The web
  // process waits on this loop while it starts and loads the page, so that
  // work runs beside it; calls are served only once it is done.
  if (core_.startup) {
    started_ = std::async(std::launch::async, [this] {
                 core_.startup(this);
                 applog::traceStartup("startup hook done");
               }).share();
  }
  gtk_main();
  // A window closed at once must not end the process while the start-up
  // still writes or the icon is still drawn.
  if (started_.valid()) started_.wait();
  if (icon_.valid()) icon_.wait();
  return {};
}

void GtkShell::buildView() {
  g_set_prgname("tavrix-sync-agent");
  g_set_application_name(opts_.title.c_str());
  if (opts_.lightTheme) {
    // Setting it reloads the theme, which takes longer than building the
    // view; it is set only when the desktop's settings ask for dark.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    if (dark) g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, &GtkShell::serveAsset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string runtime(bridgeRuntime());
  WebKitUserScript* script =
      webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(
      content, "script-message-received::agentBridge",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
        JSCValue* v = webkit_javascript_result_get_js_value(r);
        if (!jsc_value_is_string(v)) return;
        char* text = jsc_value_to_string(v);
        static_cast<GtkShell*>(self)->onMessage(text);
        g_free(text);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler(content, "agentBridge");

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  applog::traceStartup("web view made");
  g_object_unref(content);
  GdkRGBA bg{opts_.background.r / 255.0, opts_.background.g / 255.0, opts_.background.b / 255.0,
             opts_.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &bg);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::onLoadChanged), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkShell::onContextMenu), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::onDecidePolicy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkShell::onButtonPress), this);
}

void GtkShell::loadPage() {
  // The page itself goes in with the load rather than through the scheme,
  // whose first answer the web process would wait for; its address stays
  // the scheme's, so its files and a reload are served as before.
  const assets::Asset* page = assets::find("/");
  if (page == nullptr) {
    webkit_web_view_load_uri(view_, kPageURI);
    return;
  }
  std::string html(page->data);
  webkit_web_view_load_html(view_, html.c_str(), kPageURI);
}

void GtkShell::buildWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), opts_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), opts_.width, opts_.height);
  GdkGeometry hints{};
  hints.min_width = opts_.minWidth;
  hints.min_height = opts_.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window_), opts_.frameless ? FALSE : TRUE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "notify::is-active",
                   G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
                     static_cast<GtkShell*>(self)->active_ = gtk_window_is_active(GTK_WINDOW(w));
                   }),
                   this);
  g_signal_connect(
      window_, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->iconified_ =
            (e->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
        return FALSE;
      }),
      this);
  // Before the first show, so the window never flashes up at login.
  if (opts_.startMinimized) gtk_window_iconify(GTK_WINDOW(window_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* s = static_cast<GtkShell*>(self);
                     s->view_ = nullptr;
                     s->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  gtk_widget_show_all(window_);
}

void GtkShell::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent e, gpointer self) {
  traceLoad(e);
  auto* s = static_cast<GtkShell*>(self);
  if (e != WEBKIT_LOAD_FINISHED || s->icon_.valid()) return;
  applog::log("window: page loaded");
  s->setIcon();
}

void GtkShell::setIcon() {
  // Drawing the logo from its SVG takes longer than anything else in
  // building the window and would take the CPU from the web process the
  // window's opening waits on: it is drawn once the page has loaded, off the
  // UI thread, and set when ready.
  icon_ = std::async(std::launch::async, [this] {
    GdkPixbuf* icon = drawIcon();
    if (icon == nullptr) return;
    dispatch([this, icon] {
      if (window_ != nullptr) gtk_window_set_icon(GTK_WINDOW(window_), icon);
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
      applog::traceStartup("window icon set");
    });
  });
}

GdkPixbuf* drawIcon() {
  const assets::Asset* logo = assets::find("/logo-mark.svg");
  if (logo == nullptr) return nullptr;
  GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* err = nullptr;
  gdk_pixbuf_loader_set_size(loader.p, 256, 256);
  bool ok = gdk_pixbuf_loader_write(loader.p, reinterpret_cast<const guchar*>(logo->data.data()),
                                    logo->data.size(), &err) &&
            gdk_pixbuf_loader_close(loader.p, &err);
  if (!ok) {
    // An icon is a nicety; the window opens without one.
    applog::logf("window: icon: {}", err != nullptr ? err->message : "cannot load");
    if (err != nullptr) g_error_free(err);
    return nullptr;
  }
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.p);
  if (icon != nullptr) g_object_ref(icon);
  return icon;
}

void GtkShell::serveAsset(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  applog::traceStartup(std::string("asset asked: ") + (path != nullptr ? path : ""));
  const assets::Asset* a = assets::find(path != nullptr && *path != '\0' ? path : "/");
  if (a == nullptr) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The table is static: the stream reads it in place.
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_data(
      a->data.data(), static_cast<gssize>(a->data.size()), nullptr));
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.p, static_cast<gint64>(a->data.size())));
  std::string mime(a->mime);
  webkit_uri_scheme_response_set_content_type(response.p, mime.c_str());
  webkit_uri_scheme_response_set_status(response.p, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.p);
}

void GtkShell::onMessage(const std::string& text) {
  auto msg = parseJSON(text);
  if (!msg || !msg->is_object()) return;
  std::string kind = msg->value("kind", "");
  if (kind == "call") {
    if (!firstCallLogged_) applog::traceStartup("call received");
    const json& id = (*msg)["id"];
    const json& method = (*msg)["method"];
    if (!id.is_number_integer() || !method.is_string()) return;
    json args = msg->contains("args") ? (*msg)["args"] : json::array();
    serveCall(id.get<int64_t>(), method.get<std::string>(), std::move(args));
  } else if (kind == "minimise") {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  } else if (kind == "toggleMaximise") {
    if (window_ == nullptr) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  } else if (kind == "quit") {
    quit();
  } else if (kind == "drag") {
    if (window_ != nullptr) {
      gtk_window_begin_move_drag(GTK_WINDOW(window_), press_.button, static_cast<int>(press_.xRoot),
                                 static_cast<int>(press_.yRoot), press_.time);
    }
  }
}

void GtkShell::serveCall(int64_t id, std::string method, json args) {
  std::thread([this, started = started_, id, method = std::move(method), args = std::move(args)] {
    if (started.valid()) started.wait();
    auto r = core_.call(method, args);
    if (!firstCallLogged_) applog::traceStartup("call " + method + " answered");
    if (!firstCallLogged_.exchange(true))
      applog::logf("window: first bridge call {} served", method);
    std::string script =
        "window.__agentBridgeNative.reply(" + std::to_string(id) + ", " +
        (r ? "true, " + marshalJSON(*r) : "false, " + marshalJSON(json(r.error().text()))) + ");";
    dispatch([this, script = std::move(script)] { evaluate(script); });
  }).detach();
}

void GtkShell::evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkShell::onContextMenu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/,
                                 GdkEvent* /*event*/, WebKitHitTestResult* hit, gpointer /*data*/) {
  bool allowed = webkit_hit_test_result_context_is_editable(hit) ||
                 webkit_hit_test_result_context_is_selection(hit);
  return allowed ? FALSE : TRUE;  // TRUE: no menu
}

gboolean GtkShell::onDecidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri != nullptr ? uri : "";
  // The window shows only the embedded page; web links open in the browser.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u.starts_with("tavrix://app/")) {
    webkit_policy_decision_use(d);
    return TRUE;
  }
  if (isWebURL(u) && webkit_navigation_action_is_user_gesture(action)) {
    static_cast<GtkShell*>(self)->openURL(std::string(u));
  }
  webkit_policy_decision_ignore(d);
  return TRUE;
}

gboolean GtkShell::onButtonPress(GtkWidget* /*widget*/, GdkEventButton* e, gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  s->press_.button = static_cast<int>(e->button);
  s->press_.xRoot = e->x_root;
  s->press_.yRoot = e->y_root;
  s->press_.time = e->time;
  return FALSE;  // the page still gets the press
}

std::string GtkShell::runSaveDialog(const std::string& title, const std::string& suggestedName) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen != nullptr) path = chosen;
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return path;
}

Result<std::string> GtkShell::saveFileDialog(const std::string& title,
                                             const std::string& suggestedName) {
  if (std::this_thread::get_id() == uiThread_) return runSaveDialog(title, suggestedName);
  auto done = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = done->get_future();
  dispatch([this, done, title, suggestedName] {
    if (window_ == nullptr) {
      done->set_value(fail("the window has closed"));
      return;
    }
    done->set_value(runSaveDialog(title, suggestedName));
  });
  return answer.get();
}

void GtkShell::openURL(const std::string& url) {
  if (!isWebURL(url)) {
    applog::logf("window: not opening {}: only web addresses open in the browser", url);
    return;
  }
  dispatch([this, url] {
    GError* err = nullptr;
    if (!gtk_show_uri_on_window(window_ != nullptr ? GTK_WINDOW(window_) : nullptr, url.c_str(),
                                GDK_CURRENT_TIME, &err)) {
      applog::logf("window: open {}: {}", url, err != nullptr ? err->message : "failed");
      if (err != nullptr) g_error_free(err);
    }
  });
}

void GtkShell::runEnded(const RunEnd& end) {
  auto text = runNotice(end, active_ && !iconified_);
  if (!text) return;
  dispatch([this, body = std::move(*text)] {
    if (!notify_is_initted()) return;
    NotifyNotification* n =
        notify_notification_new(kNoticeTitle, body.c_str(), "tavrix-sync-agent");
    // Clicking it brings the window forward.
    notify_notification_add_action(
        n, "default", "Open",
        +[](NotifyNotification*, char*, gpointer self) {
          auto* s = static_cast<GtkShell*>(self);
          if (s->window_ != nullptr) gtk_window_present(GTK_WINDOW(s->window_));
        },
        this, nullptr);
    // Kept until it closes, so the action still works.
    g_signal_connect(n, "closed",
                     G_CALLBACK(+[](NotifyNotification* n, gpointer) { g_object_unref(n); }),
                     nullptr);
    GError* err = nullptr;
    if (!notify_notification_show(n, &err)) {
      applog::logf("window: notification: {}", err != nullptr ? err->message : "not shown");
      if (err != nullptr) g_error_free(err);
      g_object_unref(n);
    }
  });
}

void GtkShell::quit() {
  dispatch([this] {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  });
}

// Never freed: the App keeps it as its shell until the process ends, and
// calls still in flight may reply after the window has closed.
GtkShell* newShell(bridge::Core core, const WindowOptions& opts) {
  return new GtkShell(std::move(core), opts);  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace

Status runGtkShell(bridge::Core core, const WindowOptions& opts) {
  return newShell(std::move(core), opts)->run();
}

Status runGtkShell(App& app, const WindowOptions& opts) {
  GtkShell* shell = newShell(bridge::appCore(app), opts);
  app.onRunEnded([shell](const RunEnd& end) { shell->runEnded(end); });
  return shell->run();
}

int raiseRunningWindow(const std::string& folder) {
  if (ringRaise(raiseSocketPath(folder))) {
    fmt::print(stderr,
               "Tavrix Sync Agent is already running; its window has been brought forward\n");
    return 0;
  }
  fmt::print(stderr, "Error: another Tavrix Sync Agent is using {}; close it first\n", folder);
  return 2;
}

}  // namespace tavrix::gtkshell
