#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "platform/clipboard/capturing_clipboard.h"
#include "platform/event_emitter.h"
#include "platform/store/store_registry.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

// Keeps every emitted event.
class RecordingEmitter : public EventEmitter {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

// A command context over a temp data dir, a recording emitter and a capturing clipboard, and
// a call() that dispatches one command and waits for its answer.
class CommandHarness {
 public:
  explicit CommandHarness(int threads = 4) {
    stores_ = std::make_shared<store::StoreRegistry>(data_.path());
    emitter_ = std::make_shared<RecordingEmitter>();
    clipboard_ = std::make_shared<clipboard::CapturingClipboard>();
    auto context = std::make_shared<commands::CommandContext>();
    context->app = AppHandle{stores_, emitter_};
    context->watcher_state = std::make_shared<services::watcher_service::WatcherState>();
    context->cache_state = std::make_shared<services::cache_service::CacheState>();
    context->clipboard = clipboard_;
    context->pool = std::make_shared<task_pool::TaskPool>(threads);
    context_ = context;
  }
  ~CommandHarness() {
    services::watcher_service::stop_watcher_internal(*context_->watcher_state);
    // A task still holds the context for a moment after it answers. Wait until every task has
    // let go, so that the pool is destroyed here and never from one of its own workers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (context_.use_count() > 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Dispatches `cmd` with `args` (a JSON text) and waits for the answer.
  commands::CommandAnswer call(const std::string& cmd, const std::string& args = "{}") {
    auto promise = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto future = promise->get_future();
    commands::dispatch_command(context_, cmd, args, [promise](commands::CommandAnswer a) { promise->set_value(a); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "\"timed out\""};
    return future.get();
  }
  commands::CommandAnswer call(const std::string& cmd, const nlohmann::json& args) { return call(cmd, args.dump()); }

  std::shared_ptr<const commands::CommandContext> context() const { return context_; }
  clipboard::CapturingClipboard& clipboard() { return *clipboard_; }
  RecordingEmitter& emitter() { return *emitter_; }
  const TempDir& data() const { return data_; }

 private:
  TempDir data_;
  std::shared_ptr<store::StoreRegistry> stores_;
  std::shared_ptr<RecordingEmitter> emitter_;
  std::shared_ptr<clipboard::CapturingClipboard> clipboard_;
  std::shared_ptr<const commands::CommandContext> context_;
};

}  // namespace vantrel::testing
