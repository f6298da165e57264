/*
 * Runs the program's window from start to exit. Builder collects the facilities, the set-up hook
 * and the dispatcher; run() moves them into one ShellRuntime and schedules the window's creation
 * for the loop's start. The callbacks that need state get that runtime as their user data. Page
 * messages pass an origin check before they reach the router, and navigations are held to the
 * application's page. Closing the window or a termination signal quits the loop, and then the
 * facilities' exit steps run.
 */
#include "shell/shell.h"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <fmt/format.h>

#include <cstdlib>

#include "commands/call_envelope.h"
#include "platform/log/logger.h"
#include "platform/store/data_dir.h"
#include "shell/asset_scheme.h"
#include "shell/call_router.h"
#include "shell/capability.h"
#include "shell/gtk_clipboard.h"
#include "shell/page_events.h"
#include "shell/page_origin.h"
#include "shell/page_reply.h"
#include "shell/page_scripts.h"

// The window: one GTK window holding the page's web view, its signal handlers, and the event
// loop. Page calls come in here and go to the router; the page's assets come from the asset
// scheme.
namespace vantrel::shell {

namespace {

// The logger is looked up at the first use and then kept, so it must be installed before that.
std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell");
  return instance;
}

const char* load_event_name(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: return "started";
    case WEBKIT_LOAD_REDIRECTED: return "redirected";
    case WEBKIT_LOAD_COMMITTED: return "committed";
    case WEBKIT_LOAD_FINISHED: return "finished";
  }
  return "?";
}

std::string embedded_start_page(const AppContext& context) {
  return fmt::format("{}/{}", kPageOrigin, context.windows.front().url);
}

}  // namespace

// Everything the GTK callbacks need while the loop runs.
struct ShellRuntime {
  Application app;
  std::unique_ptr<CallRouter> router;
  std::unique_ptr<AssetScheme> assets;
  std::function<void(Application&)> setup;
  std::string start_uri;
  bool automation = false;

  // A view that has loaded nothing has a null URI, which counts as not the application's page.
  bool application_page(const char* uri) const { return uri && is_application_page(uri, app.context_.dev_url); }

  // One message of the page's runtime: the text of a call envelope, answered through `raw_reply`.
  void on_message(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
    // The reply is wrapped before any check, so that each refusal below reaches the page as a
    // rejected promise.
    commands::Reply reply = page_reply(raw_reply, jsc_value_get_context(value));
    if (!application_page(webkit_web_view_get_uri(app.view_))) {
      reply(error_answer("page calls are accepted from the application's own page only"));
      return;
    }
    if (!jsc_value_is_string(value)) {
      reply(error_answer("malformed page call"));
      return;
    }
    // The string belongs to this method; freeing it before the result is tested covers both
    // outcomes.
    char* text = jsc_value_to_string(value);
    auto call = commands::read_call_envelope(text);
    g_free(text);
    if (!call) {
      reply(error_answer("malformed page call"));
      return;
    }
    router->route(std::move(*call), std::move(reply));
  }

  // Builds the window from the inside out: web context and scripts, then the view that takes them,
  // then the view's signals, then the GTK window around it. The load comes last, when every
  // handler is connected. Runs once, on the main thread, from the idle step in run().
  void create_window() {
    const WindowConfig& config = app.context_.windows.front();
    // An ephemeral context keeps cookies and site storage in memory, so nothing of them outlasts
    // the run.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme must be known to the context before the view loads its first address from it.
    assets->register_on(web_context);
    if (automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         auto* rt = static_cast<ShellRuntime*>(self);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, rt->app.context_.package_name.c_str());
                         webkit_application_info_set_version(info, 0, 1, 6);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         // An automation session asks for a view to drive. It gets the existing
                         // one, not a second window; that view must have been built with
                         // "is-controlled-by-automation" set, as happens below.
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                            return static_cast<ShellRuntime*>(self)->app.view_;
                                          }),
                                          self);
                       }),
                       this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (auto script : injected_page_scripts()) {
      // A string_view does not promise a closing NUL, which the C call needs, so the script is
      // copied.
      const std::string source(script);
      // Only the top frame gets the scripts; a nested frame finds no runtime object in its window.
      WebKitUserScript* user_script = webkit_user_script_new(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    }
    // The signal's detail is the handler's name, here
    // "script-message-with-reply-received::vantrel". It is connected before the handler is
    // registered, so no message can arrive unheard.
    const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                       static_cast<ShellRuntime*>(self)->on_message(value, reply);
                       // TRUE says that the reply is taken care of, even when it comes later:
                       // page_reply holds its own reference to it.
                       return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName, nullptr);

    // The context, the content manager and the automation flag can be given only while the view is
    // constructed, hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    // The view holds its own references now, so the local ones are given up.
    g_object_unref(content);
    g_object_unref(web_context);
    app.view_ = view;

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#ifdef VANTREL_DEV_TOOLS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Returning TRUE keeps WebKit from showing its context menu.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                    -> gboolean { return TRUE; }),
                     nullptr);
#endif
    // A new page load starts without subscriptions: the old page's callbacks are gone.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                       logger()->debug("page load {}: {}", load_event_name(event), webkit_web_view_get_uri(v));
                       // Clearing at the start of the load, not at its end, keeps the
                       // subscriptions that the new page makes while it loads.
                       if (event == WEBKIT_LOAD_STARTED) static_cast<ShellRuntime*>(self)->app.listeners_.clear();
                     }),
                     this);
    // The page never leaves the application's own origin inside the window.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                       // FALSE leaves the other kinds of decision, such as new windows and
                       // responses, to WebKit's default handling.
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (static_cast<ShellRuntime*>(self)->application_page(uri)) return FALSE;
                       logger()->error("navigation away from the application's page refused");
                       // The decision is settled here, so TRUE must follow to keep the default
                       // handler from deciding again.
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }),
                     this);
    // A development build whose development server does not answer falls back to the embedded page.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) -> gboolean {
                       auto* rt = static_cast<ShellRuntime*>(self);
                       const auto& dev = rt->app.context_.dev_url;
                       if (!dev || !uri || !std::string_view(uri).starts_with(*dev)) return FALSE;
                       logger()->error("the development server {} does not answer ({}); showing the embedded page", *dev,
                                       error ? error->message : "?");
                       const std::string embedded = embedded_start_page(rt->app.context_);
                       webkit_web_view_load_uri(v, embedded.c_str());
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                       logger()->error("the web process ended (reason {}); reloading the page", static_cast<int>(reason));
                       // The reload raises "load-changed" again, which drops the subscriptions of
                       // the page that died.
                       webkit_web_view_reload(v);
                     }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       // When the page closes itself, the whole window is destroyed, and the
                       // destroy handler below then ends the loop.
                       gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    app.window_ = GTK_WINDOW(window);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
    gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
    const WindowIcon& icon = app.context_.window_icon;
    // Four bytes make a pixel: a 32 by 32 icon must hold exactly 4096 bytes. With other sizes, no
    // icon is set.
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
      // The pixbuf does not copy the pixels; they stay in context_, which lives as long as the
      // runtime and must not change meanwhile.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB,
                                                   TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* rt = static_cast<ShellRuntime*>(self);
                       // Both pointers are cleared before the loop is told to quit, because an
                       // event job may still run and deliver_event tests view_ to see whether
                       // there is a page.
                       rt->app.window_ = nullptr;
                       rt->app.view_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, start_uri.c_str());
  }
};

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

// A second call replaces the hook; the same holds for invoke_handler, while facility() adds to a
// list.
Builder& Builder::setup(std::function<void(Application&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

// Blocks until the event loop ends. Errors come only from the steps before the loop. The
// facilities, the hook and the dispatcher are moved out of the builder, so one builder serves one
// run.
std::expected<void, std::string> Builder::run(AppContext context) {
  // Unlike gtk_init, this check returns when no display opens, so the caller can report it; with
  // DISPLAY set to :0 the text ends in ":0" in quotes.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the display{}", display ? fmt::format(" \"{}\"", display) : ""));
  }
  // The one resolution of the data folder, shared by every facility (the stores, page file access).
  auto data_dir = store::app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  // Lives until the process ends: GTK callbacks and queued jobs may refer to it at any time.
  auto* rt = new ShellRuntime();
  rt->app.context_ = std::move(context);
  // `context` has been moved from; everything below reads the stored copy through `config`.
  const AppContext& config = rt->app.context_;
  rt->app.data_dir_ = std::move(*data_dir);
  // The emitter keeps a bare pointer to app, which is valid because the runtime is not freed after
  // the loop.
  rt->app.handle_.emitter = page_emitter(&rt->app);
  auto assets = AssetScheme::create(config);
  if (!assets) return std::unexpected(assets.error());
  rt->assets = std::move(*assets);
  // The permissions are worked out for the label of the first window, the one that create_window
  // opens.
  rt->router = std::make_unique<CallRouter>(rt->app, std::move(facilities_),
                                            Permissions(config.capabilities, config.windows.front().label),
                                            std::move(dispatcher_));
  rt->setup = std::move(setup_);
  rt->start_uri = config.dev_url ? *config.dev_url : embedded_start_page(config);
  // The variable's presence is what counts: even an empty value turns automation on.
  rt->automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  g_set_prgname(config.package_name.c_str());
  g_set_application_name(config.product_name.c_str());
  for (const auto& facility : rt->router->facilities()) facility->init(rt->app);

  // The ready step: the window first (its page starts loading), then the set-up hook, both
  // before the loop can deliver any page call.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* rt = static_cast<ShellRuntime*>(data);
        rt->create_window();
        if (rt->setup) rt->setup(rt->app);
        // Removing the source makes this step run once; otherwise the idle callback would open
        // window after window.
        return G_SOURCE_REMOVE;
      },
      rt, nullptr);
  // Ending the program by a signal closes it like closing its window: the stores are written.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // GLib calls this from the event loop and not inside the signal handler itself, so ordinary
    // GTK calls are allowed here.
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  GtkClipboard::set_loop_running(true);
  gtk_main();
  // The flag drops before the exit steps, so a clipboard call made from then on fails at once and
  // does not wait for a loop that has ended.
  GtkClipboard::set_loop_running(false);
  // After a signal the window still exists at this point, since only the loop was quit; after a
  // close, window_ and view_ are null.
  for (const auto& facility : rt->router->facilities()) facility->exit(rt->app);
  return {};
}

}  // namespace vantrel::shell
