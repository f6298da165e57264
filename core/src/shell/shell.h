#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_answer.h"
#include "platform/app_handle.h"
#include "shell/app_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel::shell {

// Handles the program's own commands: every page call whose name is not a facility command
// ("plugin:…"). Called on the main thread; must return at once and answer through `reply`
// exactly once, from any thread. It answers unknown names with a not-found text itself.
using Dispatcher = std::function<void(const std::string& cmd, std::string args_json, commands::Reply reply)>;

class Application;

// One facility call from the page, already allowed by the capability.
struct FacilityCall {
  std::string command;   // the part after "plugin:<facility>|"
  nlohmann::json args;   // a JSON object
  commands::Reply reply;  // answer exactly once, from any thread
};

// A platform facility: the commands "plugin:<name>|…" of the page. All members run on the
// main thread.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string name() const = 0;
  // When the application is built, before the window exists.
  virtual void init(Application&) {}
  virtual void handle(Application& app, FacilityCall call) = 0;
  // After the event loop has ended, before the process exits.
  virtual void exit(Application&) {}
};

// Answers for facilities: a JSON result, or a rejection with a text.
commands::CommandAnswer ok_answer(const nlohmann::json& value);
commands::CommandAnswer error_answer(std::string_view text);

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

  // Event subscriptions of the page: listen answers a new subscription id; deliver_event calls
  // every subscribed page callback of `event` with {event, id, payload}.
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
