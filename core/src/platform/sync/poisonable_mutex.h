#pragma once

// A mutex around a value that remembers when a holder left by an exception: the value may
// then be half-updated, so the mutex is poisoned and refuses every later use for the rest of
// the run. Lets a component treat "a thread failed while holding this lock" as an error of its
// own (try_lock_with: the token cache answers its lock texts) or as fatal (with_lock: the
// watcher ends the thread that meets it) instead of carrying on with broken state.

#include <expected>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vantrel::sync {

// What try_lock_with() gives when the mutex is poisoned.
struct Poisoned {};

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

  // Runs fn(value) with the mutex held and returns its result, or Poisoned when the mutex is
  // poisoned (`fn` does not run). An exception leaving `fn` poisons the mutex and propagates.
  // `fn` returns a value or nothing, not a reference.
  template <class Fn>
  auto try_lock_with(Fn&& fn) -> std::expected<std::invoke_result_t<Fn, T&>, Poisoned> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(Poisoned{});
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn, T&>>) {
        std::forward<Fn>(fn)(value_);
        return {};
      } else {
        return std::forward<Fn>(fn)(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The same, throwing PoisonedLock ("{name} mutex poisoned") when the mutex is poisoned.
  template <class Fn>
  auto with_lock(Fn&& fn) -> std::invoke_result_t<Fn, T&> {
    auto result = try_lock_with(std::forward<Fn>(fn));
    if (!result) throw PoisonedLock(name_ + " mutex poisoned");
    if constexpr (!std::is_void_v<std::invoke_result_t<Fn, T&>>) return std::move(*result);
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
