/*
 * Splits the page's calls by name: those with the facility prefix are checked against the
 * permissions, parsed and handed to a facility, and the others go to the dispatcher with their
 * argument text untouched. The reply is moved along with the call, so whoever receives it has to
 * answer.
 */
#include "shell/call_router.h"

#include <fmt/format.h>

#include "platform/json/json_bounded.h"

namespace vantrel::shell {
namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

}  // namespace

CallRouter::CallRouter(Application& app, std::vector<std::unique_ptr<Facility>> facilities, Permissions permissions,
                       Dispatcher dispatcher)
    : app_(app),
      facilities_(std::move(facilities)),
      permissions_(std::move(permissions)),
      dispatcher_(std::move(dispatcher)) {}

Facility* CallRouter::find_facility(std::string_view name) const {
  for (const auto& facility : facilities_) {
    if (facility->name() == name) return facility.get();
  }
  return nullptr;
}

void CallRouter::route(commands::CallEnvelope call, commands::Reply reply) {
  const std::string& cmd = call.cmd;
  if (!cmd.starts_with(kFacilityPrefix)) {
    if (!dispatcher_) {
      reply(error_answer(fmt::format("Command {} not found", cmd)));
      return;
    }
    dispatcher_(cmd, std::move(call.args), std::move(reply));
    return;
  }
  // Checked before the facility is looked up, so an ungranted name gets this refusal whether or
  // not its facility exists.
  if (!permissions_.allows(cmd)) {
    reply(error_answer(fmt::format("Command {} not allowed: no permission of the capability \"{}\" grants it", cmd,
                                   permissions_.capability_name())));
    return;
  }
  // For "plugin:store|get" the prefix is 7 long and the bar is at 12, so the facility name is the
  // 5 characters "store".
  const std::size_t bar = cmd.find('|');
  Facility* facility =
      bar == std::string::npos ? nullptr
                               : find_facility(std::string_view(cmd).substr(kFacilityPrefix.size(),
                                                                            bar - kFacilityPrefix.size()));
  if (!facility) {
    reply(error_answer(fmt::format("Command {} not found", cmd)));
    return;
  }
  auto args = json::parse_bounded(call.args);
  if (!args) {
    reply(error_answer(fmt::format("invalid args for command {}: {}", cmd, args.error().text)));
    return;
  }
  // `bar` is a real position here, since a name without a bar left `facility` null and returned
  // above.
  facility->handle(app_, {cmd.substr(bar + 1), std::move(*args), std::move(reply)});
}

}  // namespace vantrel::shell
