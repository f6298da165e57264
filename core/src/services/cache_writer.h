#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_handle.h"

namespace vantrel::services::cache_service {

// Writes the token cache to its store behind the commands that changed it, so that a command
// answers once its counts are in memory instead of after a whole-file write and its fsyncs.
//
// request() returns at once. Writes run one at a time on the writer's own thread (started at
// the first request), and each write takes the cache as it is when it starts, so a burst of
// requests costs one write in flight and one after it, not one each. A write that follows
// another waits until `spacing` has passed since that one ended, unless flush() or stop() waits
// for it: a counting run of thousands of batches then costs a write every `spacing`, not a
// back-to-back series of whole-file writes and fsyncs that keeps a core busy. A failed write
// calls the failure callback of every request it served, on the writer's thread.
//
// The ways out of the program (the window's close and its stop signals, the restart and exit of
// the process facility, the headless harness's end and stop signals) all end with the store
// registry's save_all(), which first stops the task pool taking commands and lets those running
// end (commands::finish_commands_at_exit), then waits here for the last write, then writes the
// stores. What may still be lost, the cache being only a cache: the counts of commands still
// running when that grace (commands::kExitGrace) ends, whose updates come after the last write;
// counts of requests whose writer thread could not be started (see request()) until a later
// write succeeds; and on a kill -9, the updates of the writes not yet done (at most `spacing`
// and one write).
//
// Thread-safe.
class CacheWriter : public std::enable_shared_from_this<CacheWriter> {
 public:
  // One write of the whole cache through `app`; the error text on failure.
  using Write = std::function<std::expected<void, std::string>(const AppHandle& app)>;
  using OnFailure = std::function<void(const std::string& error)>;

  // The least time between the end of one write and the start of the next, by default.
  static constexpr std::chrono::milliseconds kSpacing{500};

  explicit CacheWriter(Write write, std::chrono::milliseconds spacing = kSpacing);
  ~CacheWriter();

  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;

  // Plans a write through `app` that starts after this call, and returns without waiting for it.
  // `on_failure` is called with the write's error text if that write fails. If the writer's
  // thread cannot be started, nothing is planned and `on_failure` is called at once, on the
  // calling thread, with "Failed to start the cache writer thread: {system error}"; the next
  // request tries again. Does nothing once stop() was called.
  void request(const AppHandle& app, OnFailure on_failure);

  // Waits until every write requested before this call has ended, starting the next write at
  // once rather than after the spacing. Any thread but the writer's.
  void flush();

  // flush(), then ends the writer's thread; later requests are dropped. Idempotent.
  void stop();

  // How many writes have ended (succeeded or failed).
  uint64_t writes_done() const;

 private:
  void run();

  const Write write_;
  const std::chrono::milliseconds spacing_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the writer: a request arrived, or stop
  std::condition_variable finished_;  // flush(): a write ended
  AppHandle app_;                     // guarded by mutex_: the handle of the latest request
  std::vector<OnFailure> waiting_;    // guarded by mutex_: requests no write has taken yet
  uint64_t requested_ = 0;            // guarded by mutex_: requests made so far
  uint64_t served_ = 0;               // guarded by mutex_: requests whose write has ended
  uint64_t writes_ = 0;               // guarded by mutex_
  int flushing_ = 0;                  // guarded by mutex_: flush() calls waiting
  std::optional<std::chrono::steady_clock::time_point> last_end_;  // writer's thread: the last write's end
  bool registered_ = false;           // guarded by mutex_: the registry knows this writer
  bool stopping_ = false;             // guarded by mutex_
  std::thread thread_;                // started under mutex_
};

}  // namespace vantrel::services::cache_service
