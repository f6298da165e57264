/*
 * Collects changed stores in a map with a due time each, and a lazily started thread saves them
 * when that time comes. schedule() adds entries and wakes the thread, run() takes out the due ones
 * and saves them unlocked, and stop() ends both.
 */
#include "platform/store/auto_saver.h"

#include <vector>

#include "platform/log/logger.h"
#include "platform/store/store.h"

namespace vantrel::store {

AutoSaver::AutoSaver(std::chrono::milliseconds delay) : delay_(delay) {}

AutoSaver::~AutoSaver() { stop(); }

void AutoSaver::schedule(std::weak_ptr<Store> store) {
  auto alive = store.lock();
  if (!alive) return;
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  // An existing entry keeps its due time: with a delay of 500 ms, changes at 0 and 300 ms are both
  // written at 500 ms.
  auto [it, inserted] = pending_.try_emplace(alive.get(), Pending{store, Clock::now() + delay_});
  if (!inserted && it->second.store.expired()) {
    it->second = Pending{std::move(store), Clock::now() + delay_};  // a new store at a reused address
    inserted = true;
  }
  if (inserted) wake_.notify_one();
}

void AutoSaver::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
    // Taking the thread out makes a second stop() find nothing to join. The join happens unlocked
    // because run() needs the mutex to finish.
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

void AutoSaver::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      // Spurious wake-ups are harmless, as the loop checks everything again.
      wake_.wait(lock);
      continue;
    }
    auto next = Clock::time_point::max();
    for (const auto& [key, pending] : pending_) next = std::min(next, pending.due);
    if (Clock::now() < next) {
      wake_.wait_until(lock, next);
      continue;
    }
    // Take every due store out, then save without the lock so schedule() never waits on disk.
    std::vector<std::weak_ptr<Store>> due;
    const auto now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.due <= now) {
        due.push_back(std::move(it->second.store));
        // Erased before saving, so a change made during the save can plan a new one.
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (auto& weak : due) {
      auto store = weak.lock();
      if (!store) continue;
      if (auto saved = store->save_if_changed(); !saved) {
        static auto logger = log::get("vantrel_lib::platform::store");
        logger->error("Auto-save of store '{}' failed: {}", store->name(), saved.error().describe());
      }
    }
    lock.lock();
  }
}

}  // namespace vantrel::store
