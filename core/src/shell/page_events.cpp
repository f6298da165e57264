/*
 * Carries core events to the page's callbacks. The emitter posts a job with the serialised
 * payload; on the main thread deliver_event picks the listeners by event name and runs one script
 * that calls them all.
 */
#include "shell/page_events.h"

#include <webkit2/webkit2.h>

#include "platform/log/logger.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

namespace vantrel::shell {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell");
  return instance;
}

class PageEmitter final : public EventEmitter {
 public:
  explicit PageEmitter(Application* app) : app_(app) {}
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Application* app = app_;
    // The job captures `app` and not the emitter, so it may run after the emitter is gone.
    post_to_main([app, event, text = std::move(text)]() { app->deliver_event(event, text); });
  }

 private:
  Application* app_;
};

}  // namespace

std::shared_ptr<EventEmitter> page_emitter(Application* app) { return std::make_shared<PageEmitter>(app); }

std::uint32_t Application::listen(std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_event_id_++;
  listeners_.emplace(id, Listener{std::move(event), handler});
  return id;
}

void Application::unlisten(std::uint32_t event_id) { listeners_.erase(event_id); }

void Application::deliver_event(const std::string& event, const std::string& payload_json) {
  // The window's destroy handler clears view_, so an event that arrives later is dropped, not
  // queued.
  if (!view_) return;
  nlohmann::json targets = nlohmann::json::array();
  for (const auto& [id, listener] : listeners_) {
    // Each target is a pair: listeners 3 and 5 with handlers 7 and 9 give [[3,7],[5,9]].
    if (listener.event == event) targets.push_back({id, listener.handler});
  }
  if (targets.empty()) return;
  // The texts go in as named arguments of the script's function, so quotes in a payload need no
  // escaping.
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
  // The null world name selects the page's own script world, where the runtime object lives.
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

}  // namespace vantrel::shell
