#pragma once

#include "shell/app_context.h"

namespace vantrel::app {

// Builds the application context: the record generated at build time from context.json, the
// page's build output (brotli-compressed assets) and the icons. Takes nothing, cannot fail;
// safe on any thread. Start-up calls it once on its own thread.
shell::AppContext build_context();

}  // namespace vantrel::app
