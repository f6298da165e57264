#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "shell/app_context.h"
#include "shell/facility.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel::shell {

// The running application: the context, the window and its page, event subscriptions and the
// handle that services use. Lives from Builder::run until the process ends. Main thread only,
// except handle(), which may be copied to any thread.
class Application {
 public:
  const AppContext& context() const { return context_; }
  // The directory of the application's own files (store::app_data_dir()).
  const std::filesystem::path& data_dir() const { return data_dir_; }
  AppHandle handle() const { return handle_; }
  void set_stores(std::shared_ptr<store::StoreRegistry> stores) { handle_.stores = std::move(stores); }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Event subscriptions of the page (page_events.cpp): listen answers a new subscription id;
  // deliver_event calls every subscribed page callback of `event` with {event, id, payload}.
  std::uint32_t listen(std::string event, std::uint32_t handler);
  void unlisten(std::uint32_t event_id);
  void deliver_event(const std::string& event, const std::string& payload_json);

 private:
  friend class Builder;
  friend struct ShellRuntime;
  AppContext context_;
  std::filesystem::path data_dir_;
  AppHandle handle_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  struct Listener {
    std::string event;
    std::uint32_t handler;
  };
  std::map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_event_id_ = 1;
};

// Assembles the application and runs it: facilities, the set-up hook and the command handler,
// then the window from the context and the GTK event loop on the calling (main) thread.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder& facility(std::unique_ptr<Facility> facility);
  // Called once on the main thread when the loop is ready, after the window was created and its
  // page started loading, before any page call can arrive.
  Builder& setup(std::function<void(Application&)> hook);
  Builder& invoke_handler(Dispatcher dispatcher);

  // Initialises GTK, builds the application, creates the window, runs the set-up hook and the
  // event loop until the last window closes, then runs the facilities' exit steps. Returns
  // nothing when the loop ended normally, or the description of what kept the application from
  // being built or run (no display, no start page, …).
  std::expected<void, std::string> run(AppContext context);

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::function<void(Application&)> setup_;
  Dispatcher dispatcher_;
};

}  // namespace vantrel::shell
