#pragma once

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

}  // namespace vantrel::commands
