#pragma once

// A mutex around a value that remembers when a holder left by an exception: the value may
// then be half-updated, so the mutex is poisoned and refuses every later use for the rest of
// the run. Lets a component treat "a thread failed while holding this lock" as fatal instead
// of carrying on with broken state.

#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vantrel::sync {

// Thrown by PoisonableMutex::with_lock when the mutex is poisoned.
class PoisonedLock : public std::runtime_error {
 public:
  explicit PoisonedLock(const std::string& what) : std::runtime_error(what) {}
};

template <class T>
class PoisonableMutex {
 public:
  // `name` appears in the PoisonedLock message.
  explicit PoisonableMutex(std::string name, T value = T{}) : name_(std::move(name)), value_(std::move(value)) {}

  // Runs fn(value) with the mutex held and returns its result. Throws PoisonedLock when the
  // mutex is poisoned. An exception leaving `fn` poisons the mutex and propagates.
  template <class Fn>
  auto with_lock(Fn&& fn) -> std::invoke_result_t<Fn, T&> {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw PoisonedLock(name_ + " mutex poisoned");
    try {
      return std::forward<Fn>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

  // The value without locking. REQUIRES: no other thread can reach this object (e.g. in a
  // destructor).
  T& unguarded() { return value_; }

 private:
  const std::string name_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace vantrel::sync
