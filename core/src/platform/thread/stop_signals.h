#pragma once

#include <functional>

namespace vantrel::thread {

// Lets a program finish its work when it is asked to stop (SIGINT, SIGTERM, SIGHUP) instead of
// ending at once: from this call on those signals are blocked in the calling thread and in every
// thread started after it, and a thread of their own waits for the first one, runs `finish` and
// ends the process with status 128 + the signal's number, without running exit handlers.
//
// Call once, from the main thread, before any other thread is started: a thread started earlier
// keeps the default action, and the kernel may hand it the signal.
void finish_on_stop_signal(std::function<void()> finish);

}  // namespace vantrel::thread
