/*
 * Keeps a count of spawned tasks around an enqueue-only arena, so that shutdown can wait for them.
 * A task is counted before it is enqueued and counted off after it returns. Shutdown sets closed_
 * under the same mutex, so each spawn is either counted before the wait begins or dropped.
 */
#include "platform/task_pool/task_pool.h"

#include <fmt/format.h>

#include <thread>

namespace vantrel::task_pool {

namespace {

int pool_size(int max_threads) {
  // hardware_concurrency() may return 0 when the count is unknown; the floor gives 2 workers then,
  // as on a single core.
  return max_threads > 0 ? max_threads : static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

}  // namespace

TaskPool::TaskPool(int max_threads)
    : workers_(tbb::global_control::max_allowed_parallelism,
               std::max<size_t>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
                                static_cast<size_t>(pool_size(max_threads)) + 1)),
      // No slot is reserved for an outside thread: commands only ever arrive by enqueue, and a
      // reserved slot would leave one worker idle.
      arena_(pool_size(max_threads), /*reserved_for_masters=*/0) {}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    ++running_;
  }
  arena_.enqueue([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mutex_);
    --running_;
    // Notified with mutex_ held, so a waiting destructor cannot go on to destroy ended_ during
    // this call.
    ended_.notify_all();
  });
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  ended_.wait(lock, [&] { return running_ == 0; });
}

bool TaskPool::close_and_wait(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  return ended_.wait_for(lock, grace, [&] { return running_ == 0; });
}

std::string join_error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fmt::format("task failed: {}", e.what());
  } catch (...) {
    return "task failed with an unknown exception";
  }
}

}  // namespace vantrel::task_pool
