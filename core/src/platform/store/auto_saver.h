#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel::store {

class Store;

// Writes changed stores a short delay after their first unsaved change, on one background thread
// started at the first schedule(). A stream of changes is written at least once per delay, not
// postponed indefinitely. Failures are logged (target vantrel_lib::platform::store).
// Thread-safe. The destructor stops the thread and drops what is still pending; the registry
// writes those stores itself at exit.
class AutoSaver {
 public:
  explicit AutoSaver(std::chrono::milliseconds delay);
  ~AutoSaver();

  AutoSaver(const AutoSaver&) = delete;
  AutoSaver& operator=(const AutoSaver&) = delete;

  // Plans a save of `store` after the delay, unless one is already planned.
  void schedule(std::weak_ptr<Store> store);

  // Stops the thread; later schedule() calls do nothing. Idempotent.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    std::weak_ptr<Store> store;
    Clock::time_point due;
  };

  void run();

  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<const Store*, Pending> pending_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;                       // started under mutex_
};

}  // namespace vantrel::store
