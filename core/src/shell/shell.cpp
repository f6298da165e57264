#include "shell/shell.h"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <fmt/format.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/event_emitter.h"
#include "platform/log/logger.h"
#include "platform/store/data_dir.h"
#include "shell/asset_table.h"
#include "shell/capability.h"
#include "shell/csp.h"
#include "shell/gtk_clipboard.h"
#include "shell/main_thread.h"
#include "shell/page_call.h"
#include "shell/page_scripts.h"

namespace vantrel::shell {

namespace {

constexpr const char* kScheme = "vantrel";
constexpr const char* kOrigin = "vantrel://localhost";
constexpr std::size_t kTrimAfterAnswerBytes = 1 << 20;

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell");
  return instance;
}

// The answer of one page call, owned until it is delivered on the main thread. Every copy of the
// call's Reply shares one of these; the first answer wins, later ones are dropped, and a call
// whose every Reply is dropped unanswered is rejected so that the page never waits forever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) {
      send(reply_, js_, {false, "\"the command ended without an answer\""});
    }
  }

  void answer(commands::CommandAnswer answer) {
    if (answered_.exchange(true)) {
      logger()->error("a page call was answered twice; the second answer is dropped");
      return;
    }
    send(reply_, js_, std::move(answer));
  }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* js, commands::CommandAnswer answer) {
    post_to_main([reply, js, answer = std::move(answer)]() {
      deliver(reply, js, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // The answer travels to the page as one JSON text {"ok","value"} that the page runtime parses:
  // building the value as an object graph here would keep a copy of every large answer (a
  // whole tree) in this process's script heap.
  static void deliver(WebKitScriptMessageReply* reply, JSCContext* js, const commands::CommandAnswer& answer) {
    const std::string value = answer.json.empty() ? "null" : answer.json;
    std::string envelope = std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + value + "}";
    if (!g_utf8_validate(envelope.data(), static_cast<gssize>(envelope.size()), nullptr)) {
      logger()->error("a command answer is not valid UTF-8");
      envelope = R"({"ok":false,"value":"the command's answer is not valid UTF-8"})";
    }
    JSCValue* result = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    // A large answer leaves its working memory freed in the allocator's arenas of the task
    // threads; give it back to the system rather than keep it for the whole run.
    if (answer.json.size() >= kTrimAfterAnswerBytes) malloc_trim(0);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> answered_{false};
};

// Emits events to the page from any thread: the payload is serialised on the caller's thread
// (invalid UTF-8 replaced, as the script engine would drop it silently) and delivered on the
// main thread.
class PageEmitter final : public EventEmitter {
 public:
  explicit PageEmitter(Application* app) : app_(app) {}
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Application* app = app_;
    post_to_main([app, event, text = std::move(text)]() { app->deliver_event(event, text); });
  }

 private:
  Application* app_;
};

const char* load_event_name(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: return "started";
    case WEBKIT_LOAD_REDIRECTED: return "redirected";
    case WEBKIT_LOAD_COMMITTED: return "committed";
    case WEBKIT_LOAD_FINISHED: return "finished";
  }
  return "?";
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

commands::CommandAnswer ok_answer(const nlohmann::json& value) {
  return {true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

commands::CommandAnswer error_answer(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::uint32_t Application::listen(std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_event_id_++;
  listeners_.emplace(id, Listener{std::move(event), handler});
  return id;
}

void Application::unlisten(std::uint32_t event_id) { listeners_.erase(event_id); }

void Application::deliver_event(const std::string& event, const std::string& payload_json) {
  if (!view_) return;
  nlohmann::json targets = nlohmann::json::array();
  for (const auto& [id, listener] : listeners_) {
    if (listener.event == event) targets.push_back({id, listener.handler});
  }
  if (targets.empty()) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", event.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  g_variant_dict_insert(&args, "targets", "s", targets.dump().c_str());
  static constexpr const char* kBody =
      "const ipc = window.__VANTREL_IPC__;"
      "if (!ipc) return;"
      "const value = JSON.parse(payload);"
      "for (const [id, handler] of JSON.parse(targets)) ipc.runCallback(handler, { event: name, id, payload: value });";
  webkit_web_view_call_async_javascript_function(
      view_, kBody, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          logger()->error("delivering an event to the page failed: {}", error->message);
          g_error_free(error);
        }
        if (value) g_object_unref(value);
      },
      nullptr);
}

// Everything the GTK callbacks need while the loop runs.
struct ShellRuntime {
  Application app;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::function<void(Application&)> setup;
  Dispatcher dispatcher;
  std::unique_ptr<AssetTable> assets;
  std::unique_ptr<Permissions> permissions;
  std::string csp;
  std::string start_uri;
  bool automation = false;

  bool local_page() const {
    const char* uri = webkit_web_view_get_uri(app.view_);
    if (!uri) return false;
    std::string_view u(uri);
    if (starts_with(u, std::string(kOrigin) + "/")) return true;
    return app.context_.dev_url && starts_with(u, *app.context_.dev_url);
  }

  Facility* find_facility(std::string_view name) {
    for (auto& f : facilities) {
      if (f->name() == name) return f.get();
    }
    return nullptr;
  }

  // Routes one page call; `reply` is answered exactly once. The program's commands receive
  // the argument text as the page sent it; only facility calls have it read here.
  void route(PageCall call, commands::Reply reply) {
    const std::string& cmd = call.cmd;
    if (starts_with(cmd, "plugin:")) {
      if (!permissions->allows(cmd)) {
        reply(error_answer(fmt::format("Command {} not allowed: no permission of the capability \"{}\" grants it",
                                       cmd, permissions->capability_name())));
        return;
      }
      const std::size_t bar = cmd.find('|');
      Facility* facility = bar == std::string::npos ? nullptr : find_facility(std::string_view(cmd).substr(7, bar - 7));
      if (!facility) {
        reply(error_answer(fmt::format("Command {} not found", cmd)));
        return;
      }
      auto args = facility_arguments(call);
      if (!args) {
        reply(error_answer(args.error()));
        return;
      }
      facility->handle(app, {cmd.substr(bar + 1), std::move(*args), std::move(reply)});
      return;
    }
    if (!dispatcher) {
      reply(error_answer(fmt::format("Command {} not found", cmd)));
      return;
    }
    dispatcher(cmd, std::move(call.args), std::move(reply));
  }

  void on_message(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
    auto pending = std::make_shared<PendingReply>(raw_reply, jsc_value_get_context(value));
    commands::Reply reply = [pending](commands::CommandAnswer answer) { pending->answer(std::move(answer)); };
    if (!local_page()) {
      reply(error_answer("page calls are accepted from the application's own page only"));
      return;
    }
    if (!jsc_value_is_string(value)) {
      reply(error_answer("malformed page call"));
      return;
    }
    char* text = jsc_value_to_string(value);
    auto call = read_page_call(text);
    g_free(text);
    if (!call) {
      reply(error_answer(call.error()));
      return;
    }
    route(std::move(*call), std::move(reply));
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = assets->find(path ? path : "/");
    std::shared_ptr<const std::string> bytes;
    std::string error_text;
    int status = 200;
    if (!asset) {
      status = 404;
      error_text = "not found";
    } else if (auto found = assets->bytes(*asset)) {
      bytes = *found;
    } else {
      status = 500;
      error_text = found.error();
      logger()->error("{}", found.error());
    }
    if (!bytes) bytes = std::make_shared<const std::string>(error_text);
    const std::string mime = asset && status == 200 ? std::string(asset->mime) : "text/plain; charset=utf-8";

    auto* keep = new std::shared_ptr<const std::string>(bytes);
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              +[](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                              keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  std::expected<void, std::string> prepare() {
    assets = std::make_unique<AssetTable>(app.context_.assets);
    if (app.context_.windows.empty()) return std::unexpected("the application context names no window");
    const WindowConfig& window = app.context_.windows.front();
    permissions = std::make_unique<Permissions>(app.context_.capabilities, window.label);
    const Asset* start = assets->find("/" + window.url);
    if (!start) return std::unexpected(fmt::format("the start page /{} is not among the page assets", window.url));
    auto html = assets->bytes(*start);
    if (!html) return std::unexpected(html.error());
    std::vector<std::string> hashes;
    for (auto script : injected_page_scripts()) hashes.push_back(script_hash_source(script));
    for (const auto& block : inline_script_blocks(**html)) hashes.push_back(script_hash_source(block));
    csp = format_csp(app.context_.csp, hashes);
    start_uri = app.context_.dev_url ? *app.context_.dev_url : fmt::format("{}/{}", kOrigin, window.url);
    return {};
  }

  void create_window() {
    const WindowConfig& config = app.context_.windows.front();
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        web_context, kScheme,
        +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<ShellRuntime*>(self)->serve(request); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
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
      const std::string source(script);
      WebKitUserScript* user_script = webkit_user_script_new(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    }
    const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                       static_cast<ShellRuntime*>(self)->on_message(value, reply);
                       return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName, nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);
    app.view_ = view;

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#ifdef VANTREL_DEV_TOOLS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                    -> gboolean { return TRUE; }),
                     nullptr);
#endif
    // A new page load starts without subscriptions: the old page's callbacks are gone.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                       logger()->debug("page load {}: {}", load_event_name(event), webkit_web_view_get_uri(v));
                       if (event == WEBKIT_LOAD_STARTED) static_cast<ShellRuntime*>(self)->app.listeners_.clear();
                     }),
                     this);
    // The page never leaves the application's own origin inside the window.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       auto* rt = static_cast<ShellRuntime*>(self);
                       std::string_view u(uri ? uri : "");
                       const bool local = starts_with(u, std::string(kOrigin) + "/") || u == "about:blank" ||
                                          (rt->app.context_.dev_url && starts_with(u, *rt->app.context_.dev_url));
                       if (local) return FALSE;
                       logger()->error("navigation away from the application's page refused");
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }),
                     this);
    // A development build whose development server does not answer falls back to the embedded page.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) -> gboolean {
                       auto* rt = static_cast<ShellRuntime*>(self);
                       const auto& dev = rt->app.context_.dev_url;
                       if (!dev || !uri || !starts_with(uri, *dev)) return FALSE;
                       logger()->error("the development server {} does not answer ({}); showing the embedded page", *dev,
                                       error ? error->message : "?");
                       const std::string embedded = fmt::format("{}/{}", kOrigin, rt->app.context_.windows.front().url);
                       webkit_web_view_load_uri(v, embedded.c_str());
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                       logger()->error("the web process ended (reason {}); reloading the page", static_cast<int>(reason));
                       webkit_web_view_reload(v);
                     }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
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
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB,
                                                   TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* rt = static_cast<ShellRuntime*>(self);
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

Builder& Builder::setup(std::function<void(Application&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

std::expected<void, std::string> Builder::run(AppContext context) {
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
  rt->app.data_dir_ = std::move(*data_dir);
  rt->app.handle_.emitter = std::make_shared<PageEmitter>(&rt->app);
  rt->facilities = std::move(facilities_);
  rt->setup = std::move(setup_);
  rt->dispatcher = std::move(dispatcher_);
  rt->automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  g_set_prgname(rt->app.context_.package_name.c_str());
  g_set_application_name(rt->app.context_.product_name.c_str());
  if (auto prepared = rt->prepare(); !prepared) return std::unexpected(prepared.error());
  for (auto& facility : rt->facilities) facility->init(rt->app);

  // The ready step: the window first (its page starts loading), then the set-up hook, both
  // before the loop can deliver any page call.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* rt = static_cast<ShellRuntime*>(data);
        rt->create_window();
        if (rt->setup) rt->setup(rt->app);
        return G_SOURCE_REMOVE;
      },
      rt, nullptr);
  // Ending the program by a signal closes it like closing its window: the stores are written.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  GtkClipboard::set_loop_running(true);
  gtk_main();
  GtkClipboard::set_loop_running(false);
  for (auto& facility : rt->facilities) facility->exit(rt->app);
  return {};
}

}  // namespace vantrel::shell
