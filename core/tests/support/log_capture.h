#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/log/logger.h"

namespace vantrel::testing {

// Sends the log lines to a string for the scope (filter as in VANTREL_LOG, default "debug"),
// then restores the default logger. Lines look like "<time> INFO  <target>: <message>".
class LogCapture {
 public:
  explicit LogCapture(std::string filter = "debug") {
    log::init(std::move(filter), false, std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_), warnings_);
  }
  ~LogCapture() { log::init(std::nullopt, false, std::make_shared<spdlog::sinks::stdout_color_sink_mt>(), std::cerr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return lines_.str(); }

  // Whether a line of `level` ("INFO", "ERROR", …) from `target` has exactly `message`.
  bool has(const std::string& level, const std::string& target, const std::string& message) const {
    std::string padded = level;
    padded.resize(5, ' ');
    std::istringstream in(lines_.str());
    const std::string tail = " " + padded + " " + target + ": " + message;
    for (std::string line; std::getline(in, line);) {
      if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }

 private:
  std::ostringstream lines_;
  std::ostringstream warnings_;
};

}  // namespace vantrel::testing
