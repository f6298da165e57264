// The floor any WebKitGTK program pays: one GTK window with one webview showing a tiny page with
// a button, nothing else. The window benchmark (window_bench.mjs) starts it side by side with
// `vantrel`. Like vantrel, it allows WebDriver automation when WEBKIT_INSPECTOR_SERVER is set.
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

WebKitWebView* g_view = nullptr;

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>minimal</title></head>"
    "<body style='background:#101828;color:white'><button>Open Folder</button></body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }),
                                        nullptr);
                     }),
                     nullptr);
  }
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(g_view, kPage, "about:blank");
  gtk_main();
  return 0;
}
