#include "platform/task_pool/task_pool.h"

#include <fmt/format.h>

#include <thread>

namespace vantrel::task_pool {

TaskPool::TaskPool(int max_threads)
    // No slot is reserved for an outside thread: commands only ever arrive by enqueue, and a
    // reserved slot would leave one worker idle.
    : arena_(max_threads > 0 ? max_threads : static_cast<int>(std::max(2u, std::thread::hardware_concurrency())),
             /*reserved_for_masters=*/0) {}

void TaskPool::spawn(std::function<void()> task) { arena_.enqueue(std::move(task)); }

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
