#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "commands/command_answer.h"

namespace vantrel::shell {

class Application;

// Handles the program's own commands: every page call whose name is not a facility command
// ("plugin:…"). Called on the main thread; must return at once and answer through `reply`
// exactly once, from any thread. It answers unknown names with a not-found text itself.
using Dispatcher = std::function<void(const std::string& cmd, std::string args_json, commands::Reply reply)>;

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

// Answers for facilities: a JSON result, or a rejection with a text. Any thread.
commands::CommandAnswer ok_answer(const nlohmann::json& value);
commands::CommandAnswer error_answer(std::string_view text);

}  // namespace vantrel::shell
