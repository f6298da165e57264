#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::thread {

// Why run_on_named_thread produced no value.
struct ThreadFailure {
  enum class Kind { kSpawn, kFatal } kind;
  std::string message;  // kSpawn: the system error; kFatal: what the function ended with
};

// Starts a thread named `name` (the system keeps at most 15 bytes) with a stack of exactly
// `stack_size` bytes, runs `job` on it and waits for it to end. Fails with kSpawn when the
// thread cannot be created, or with kFatal when `job` threw, after the thread itself wrote
// "thread '<name>' failed: <what>" to standard error. Callable from any thread.
std::expected<void, ThreadFailure> run_and_join(const std::string& name, std::size_t stack_size,
                                                std::function<void()> job);

// The same for a function that returns a value.
template <typename T>
std::expected<T, ThreadFailure> run_on_named_thread(const std::string& name, std::size_t stack_size,
                                                    std::function<T()> fn) {
  std::optional<T> value;
  auto done = run_and_join(name, stack_size, [&value, &fn]() { value.emplace(fn()); });
  if (!done) return std::unexpected(done.error());
  return std::move(*value);
}

}  // namespace vantrel::thread
