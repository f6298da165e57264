#pragma once

// The shared multi-threaded task pool: commands run as tasks on it and may wait for their own
// per-file subtasks without ever deadlocking the pool, however many commands run at once.
//
// Built on oneTBB: a waiting task does not park its thread, it runs pending subtasks (its own
// first, under isolation), so a command that waits always makes progress. A plain pool of N
// threads whose tasks block on subtasks queued behind them deadlocks once N commands wait.

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vantrel::task_pool {

class TaskPool {
 public:
  // A pool of `max_threads` worker threads; 0 means one per core.
  explicit TaskPool(int max_threads = 0);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Drops tasks spawned from now on and waits until every spawned task has ended: a task's
  // wrapper still counts it off under mutex_ once the task itself has returned.
  ~TaskPool();

  // Starts `task` on the pool and returns at once, from any thread (the GTK main thread
  // included). The task must not throw; wrap it if it can. Once close_and_wait() was called the
  // task is dropped without running.
  void spawn(std::function<void()> task);

  // For the way out of the program: stops taking tasks (later spawns drop theirs), then waits
  // until every task spawned before has ended, or until `grace` has passed. True when they all
  // ended. Subtasks of join_all are part of the task that waits for them. Any thread that is not
  // a worker of this pool.
  bool close_and_wait(std::chrono::milliseconds grace);

  // Runs `fn` inside the pool and waits for it (tests and start-up; never on the main loop).
  // oneTBB's hand-off back to the caller is not built with ThreadSanitizer, so the end of `fn`
  // is also published through an atomic that the caller reads once the wait is over: what `fn`
  // wrote then visibly happens before what the caller does next (freeing what `fn` read).
  template <class F>
  auto run(F&& fn) {
    using Result = std::invoke_result_t<F&>;
    std::atomic<bool> ended{false};
    if constexpr (std::is_void_v<Result>) {
      arena_.execute([&] {
        fn();
        ended.store(true, std::memory_order_release);
      });
      (void)ended.load(std::memory_order_acquire);
    } else {
      std::optional<Result> result;
      arena_.execute([&] {
        result.emplace(fn());
        ended.store(true, std::memory_order_release);
      });
      (void)ended.load(std::memory_order_acquire);
      return std::move(*result);
    }
  }

  int max_threads() const { return arena_.max_concurrency(); }

 private:
  // oneTBB starts one worker fewer than the default parallelism, expecting an outside thread
  // to join; an enqueue-only pool of that size needs one more worker.
  tbb::global_control workers_;
  tbb::task_arena arena_;

  std::mutex mutex_;
  std::condition_variable ended_;  // a spawned task ended
  size_t running_ = 0;             // guarded by mutex_: spawned tasks not yet ended
  bool closed_ = false;            // guarded by mutex_
};

// The text of a task that ended by an exception.
std::string join_error_text(std::exception_ptr error);

// Runs every task in parallel in the calling thread's pool and waits for all of them. Results
// come back in the order the tasks were given; a task that threw gives its join error text.
// Called from inside a pool task, the wait runs the tasks itself instead of blocking.
template <class T>
std::vector<std::expected<T, std::string>> join_all(std::vector<std::function<T()>> tasks) {
  std::vector<std::expected<T, std::string>> results(tasks.size(), std::unexpected(std::string("task did not run")));
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    for (size_t i = 0; i < tasks.size(); ++i) {
      group.run([&results, &tasks, i] {
        try {
          results[i] = tasks[i]();
        } catch (...) {
          results[i] = std::unexpected(join_error_text(std::current_exception()));
        }
      });
    }
    group.wait();
  });
  return results;
}

}  // namespace vantrel::task_pool
