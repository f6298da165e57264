#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/log/logger.h"

namespace vantrel::testing {

// A sink that keeps the formatted lines itself, as long as the sink lives. Ending a capture gives
// every logger a new sink while another thread may be logging through the old one, so a test
// waits for the threads that log (the cache's background write: `state.writer().flush()`)
// before its capture ends.
class CapturedLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

// Sends the log lines to a string for the scope (filter as in VANTREL_LOG, default "debug"),
// then restores the default logger. Lines look like "<time> INFO  <target>: <message>".
class LogCapture {
 public:
  explicit LogCapture(std::string filter = "debug") { log::init(std::move(filter), false, lines_, warnings_); }
  ~LogCapture() { log::init(std::nullopt, false, std::make_shared<spdlog::sinks::stdout_color_sink_mt>(), std::cerr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return lines_->text(); }

  // Whether a line of `level` ("INFO", "ERROR", …) from `target` has exactly `message`.
  bool has(const std::string& level, const std::string& target, const std::string& message) const {
    std::string padded = level;
    padded.resize(5, ' ');
    std::istringstream in(lines_->text());
    const std::string tail = " " + padded + " " + target + ": " + message;
    for (std::string line; std::getline(in, line);) {
      if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<CapturedLines> lines_ = std::make_shared<CapturedLines>();
  std::ostringstream warnings_;
};

}  // namespace vantrel::testing
