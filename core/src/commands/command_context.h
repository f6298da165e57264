#pragma once

#include <chrono>
#include <memory>

#include "platform/app_handle.h"
#include "platform/clipboard/clipboard.h"
#include "platform/task_pool/task_pool.h"
#include "services/cache_service.h"
#include "services/watcher_service.h"

namespace vantrel::commands {

// What the command table hands to the bodies besides their JSON arguments: the application
// (stores, the window's event emitter, which is also the calling window: there is one), the
// two managed states, the clipboard and the task pool the commands run on. Built once at
// start-up (the cache state by the set-up hook) and shared read-only by every task. Each task
// holds a reference until it ends, so whoever owns the context must outlive the running tasks:
// the pool must never be destroyed from one of its own workers.
struct CommandContext {
  AppHandle app;
  std::shared_ptr<services::watcher_service::WatcherState> watcher_state;
  std::shared_ptr<services::cache_service::CacheState> cache_state;
  std::shared_ptr<clipboard::Clipboard> clipboard;
  std::shared_ptr<task_pool::TaskPool> pool;
};

// How long the way out of the program waits for the commands still running.
inline constexpr std::chrono::seconds kExitGrace{2};

// Makes the application's exit write (StoreRegistry::save_all: the window's close, a stop
// signal, the process facility's exit and restart, the headless harness's end) first stop the
// pool taking commands and wait up to kExitGrace for those running, so that the counts they put
// into the token cache are in its last write. Call once the context is built and before any
// command runs: the cache writer, which registers at its first request, then waits after it.
void finish_commands_at_exit(const CommandContext& context);

}  // namespace vantrel::commands
