#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard/clipboard.h"

namespace vantrel::clipboard {

// A clipboard that keeps what is written (tests, the headless harness): only the last text,
// as the system clipboard does. Optionally calls `on_write` with each text, and can be told to
// fail its open or its write. Thread-safe.
class CapturingClipboard : public Clipboard {
 public:
  explicit CapturingClipboard(std::function<void(const std::string&)> on_write = {})
      : on_write_(std::move(on_write)) {}

  std::expected<void, std::string> open() override {
    std::lock_guard lock(mutex_);
    if (open_error_) return std::unexpected(*open_error_);
    return {};
  }
  std::expected<void, std::string> set_text(std::string text) override {
    std::function<void(const std::string&)> notify;
    std::shared_ptr<const std::string> held;
    {
      std::lock_guard lock(mutex_);
      if (write_error_) return std::unexpected(*write_error_);
      last_ = held = std::make_shared<const std::string>(std::move(text));
      notify = on_write_;
    }
    if (notify) notify(*held);
    return {};
  }
  void release() override {}

  void fail_open(std::string error) { std::lock_guard lock(mutex_); open_error_ = std::move(error); }
  void fail_write(std::string error) { std::lock_guard lock(mutex_); write_error_ = std::move(error); }
  // The last text written, or nullopt before the first write.
  std::optional<std::string> last() const {
    std::lock_guard lock(mutex_);
    if (!last_) return std::nullopt;
    return *last_;
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(const std::string&)> on_write_;
  std::optional<std::string> open_error_;    // guarded by mutex_
  std::optional<std::string> write_error_;   // guarded by mutex_
  std::shared_ptr<const std::string> last_;  // guarded by mutex_; shared with a running notify
};

}  // namespace vantrel::clipboard
