#pragma once

#include <functional>

#include "shell/app_context.h"
#include "shell/facilities/updater_facility.h"

namespace vantrel_lib {

// The program's start-up: logger, facilities, managed state, set-up hook, command handler, the
// application context built on its own thread (8 MiB stack), then the window's event loop.
// Never returns: the process ends when the last window closes (status 0), or on a fatal error
// with a message on standard error and status 101. Call from the main thread, once.
[[noreturn]] void run();

// The same with another context builder (tests: a builder that throws) and, for the update tests'
// program only, update settings in place of the context's (a local endpoint, a test certificate
// authority and a throwaway key). The `vantrel` program always passes none.
[[noreturn]] void run_with(std::function<vantrel::shell::AppContext()> build_context,
                           vantrel::shell::UpdaterFacilityOptions updater_options = {});

// Makes an exception that escapes on the main thread fatal: its text on standard error and status
// 101 (see `fatal`). Called first thing in main.
void make_uncaught_exceptions_fatal();

// Writes `message` and a newline to standard error and ends the process with status 101,
// without running exit handlers (other threads may still be working).
[[noreturn]] void fatal(const std::string& message);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace vantrel_lib
