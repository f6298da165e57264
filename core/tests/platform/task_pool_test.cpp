#include "platform/task_pool/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vantrel::task_pool {
namespace {

TEST(TaskPool, ResultsInStartOrderAndThrowingTasksBecomeJoinErrors) {
  TaskPool pool(2);
  auto results = pool.run([] {
    std::vector<std::function<int()>> tasks;
    for (int i = 0; i < 50; ++i) {
      tasks.push_back([i]() -> int {
        if (i == 7) throw std::runtime_error("boom");
        return i * i;
      });
    }
    return join_all(std::move(tasks));
  });
  ASSERT_EQ(results.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    if (i == 7) {
      EXPECT_EQ(results[i].error(), "task failed: boom");
    } else {
      EXPECT_EQ(results[i].value(), i * i);
    }
  }
}

// Many commands at once on a two-thread pool, each waiting for its own subtasks: a pool that
// parks waiting threads would deadlock here once two commands wait.
TEST(TaskPool, WaitingCommandsNeverDeadlockASmallPool) {
  TaskPool pool(2);
  constexpr int kCommands = 200, kSubtasks = 25;
  std::mutex mutex;
  std::condition_variable done_cv;
  int done = 0;
  std::atomic<int> wrong{0};
  for (int c = 0; c < kCommands; ++c) {
    pool.spawn([&, c] {
      std::vector<std::function<int()>> tasks;
      for (int s = 0; s < kSubtasks; ++s) tasks.push_back([c, s] { return c * 1000 + s; });
      auto results = join_all(std::move(tasks));
      for (int s = 0; s < kSubtasks; ++s) {
        if (!results[s] || *results[s] != c * 1000 + s) ++wrong;
      }
      std::lock_guard lock(mutex);
      ++done;
      done_cv.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done_cv.wait_for(lock, std::chrono::minutes(2), [&] { return done == kCommands; })) << done;
  EXPECT_EQ(wrong.load(), 0);
}

// The way out of the program: once closed, the pool drops the tasks spawned later and waits
// for those spawned before, up to the grace given.
TEST(TaskPool, ClosingDropsLaterTasksAndWaitsForThoseRunning) {
  TaskPool pool(2);
  std::atomic<bool> release{false};
  std::atomic<int> ended{0};
  pool.spawn([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ended;
  });
  EXPECT_FALSE(pool.close_and_wait(std::chrono::milliseconds(0)));  // still running when the grace ends
  std::atomic<bool> late_ran{false};
  pool.spawn([&] { late_ran = true; });
  release = true;
  EXPECT_TRUE(pool.close_and_wait(std::chrono::hours(1)));
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace vantrel::task_pool
