/*
 * Answers "version" with the version from the application context, and other commands with a
 * not-found error.
 */
#include "shell/facilities/app_facility.h"

#include <fmt/format.h>

namespace vantrel::shell {

void AppFacility::handle(Application& app, FacilityCall call) {
  if (call.command == "version") {
    call.reply(ok_answer(app.context().version));
    return;
  }
  call.reply(error_answer(fmt::format("Command plugin:app|{} not found", call.command)));
}

}  // namespace vantrel::shell
