#pragma once

#include <functional>

namespace vantrel::shell {

// Runs `job` on the GTK main thread (the default main context). From the main thread while
// the loop owns the context it runs at once; from any other thread it is queued and this call
// returns without waiting. Jobs queued after the loop has ended never run.
void post_to_main(std::function<void()> job);

// True on the thread that runs the event loop, while it runs.
bool on_main_thread();

}  // namespace vantrel::shell
