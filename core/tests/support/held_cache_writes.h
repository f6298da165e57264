#pragma once

#include <condition_variable>
#include <mutex>

#include "services/cache_service.h"

namespace vantrel::testing {

// The token cache's writes behind the commands, held until the test lets them go: each write
// waits for release(), then saves as save_cache does. Counts the writes that ended.
class HeldCacheWrites {
 public:
  services::cache_service::CacheWrite write() {
    return [this](const AppHandle& app, services::cache_service::CacheState& state) {
      {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return open_; });
      }
      auto saved = services::cache_service::save_cache(app, state);
      std::lock_guard lock(mutex_);
      ++done_;
      return saved;
    };
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

  int writes_done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // Releases the writes when the scope ends, so a failed assertion never leaves a cache state
  // waiting for them in its destructor. Declare it after the state.
  struct ReleaseAtEnd {
    HeldCacheWrites& writes;
    ~ReleaseAtEnd() { writes.release(); }
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  int done_ = 0;
};

}  // namespace vantrel::testing
