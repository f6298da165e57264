#pragma once

#include <memory>
#include <vector>

#include "commands/call_envelope.h"
#include "shell/capability.h"
#include "shell/facility.h"

namespace vantrel::shell {

// Routes the page's calls, once the window has taken them in from the application's own page:
// a facility command ("plugin:<facility>|<command>") goes to its facility when the capability
// grants it, every other name to the program's command table. Needs no window: main thread only,
// as the facilities it calls.
class CallRouter {
 public:
  CallRouter(Application& app, std::vector<std::unique_ptr<Facility>> facilities, Permissions permissions,
             Dispatcher dispatcher);

  // Answers `reply` exactly once, from whichever thread the facility or command answers:
  // - a facility command that no permission grants: "Command <name> not allowed: no permission
  //   of the capability \"<capability>\" grants it";
  // - a granted name of no registered facility, or any name when no command table is installed:
  //   "Command <name> not found";
  // - facility arguments nested deeper than the core reads, or not a JSON object:
  //   "invalid args for command <name>: nested deeper than 256 levels" / "…: not a JSON object";
  // - otherwise the facility's or the command table's own answer. The command table gets the
  //   argument text unread.
  void route(commands::CallEnvelope call, commands::Reply reply);

  // The registered facilities, for their start and exit steps.
  const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

 private:
  Facility* find_facility(std::string_view name) const;

  Application& app_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  Permissions permissions_;
  Dispatcher dispatcher_;
};

}  // namespace vantrel::shell
