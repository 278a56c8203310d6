// The floor for the desktop window's cold start: a plain GTK window with a
// WebKitGTK view whose one-line page posts a message back to the process.
// It logs when that message arrives, as the agent logs its first bridge call,
// and when the page has loaded, as the agent logs its own.
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><script>"
    "window.webkit.messageHandlers.bench.postMessage('ready')</script>";

void onMessage(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* /*result*/,
               gpointer /*data*/) {
  std::fputs("bare window: first message served\n", stderr);
  std::fflush(stderr);
}

void onLoad(WebKitWebView* /*view*/, WebKitLoadEvent e, gpointer /*data*/) {
  if (e != WEBKIT_LOAD_FINISHED) return;
  std::fputs("bare window: page load finished\n", stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bare window: cannot open a display\n", stderr);
    return 1;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
