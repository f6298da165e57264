#pragma once

#include <functional>

#include "shell/app_context.h"

namespace vantrel_lib {

// The program's start-up: logger, facilities, managed state, set-up hook, command handler, the
// application context built on its own thread (8 MiB stack), then the window's event loop.
// Never returns: the process ends when the last window closes (status 0), or on a fatal error
// with a message on standard error and status 101. Call from the main thread, once.
[[noreturn]] void run();

// The same with another context builder (tests: a builder that throws).
[[noreturn]] void run_with(std::function<vantrel::shell::AppContext()> build_context);

// Writes `message` and a newline to standard error and ends the process with status 101,
// without running exit handlers (other threads may still be working).
[[noreturn]] void fatal(const std::string& message);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace vantrel_lib
