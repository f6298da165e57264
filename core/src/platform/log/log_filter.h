#pragma once

#include <spdlog/common.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::log {

// A target filter in the form `info,vantrel_lib::services::watcher_service=debug`:
// comma-separated directives, each one of
//   LEVEL          the level of every target no other directive names
//   TARGET=LEVEL   the level of TARGET and of every target that starts with TARGET
//   TARGET         TARGET at trace
// LEVEL is trace, debug, info, warn, error or off (any letter case). The longest TARGET that
// is a prefix of a logger's target decides; with no match the bare LEVEL applies, and without
// a bare LEVEL the target is off. An empty value leaves only errors.
class LogFilter {
 public:
  // Every target at `level`.
  static LogFilter everything_at(spdlog::level::level_enum level);

  // Parses `value`; fails with a description of the first fault.
  static std::expected<LogFilter, std::string> parse(std::string_view value);

  spdlog::level::level_enum level_for(std::string_view target) const;

  // The most verbose level that any target passes: a record below it is dropped whatever its
  // target, without looking the target up.
  spdlog::level::level_enum lowest_level() const;

 private:
  struct Directive {
    std::string target;
    spdlog::level::level_enum level;
  };
  std::vector<Directive> directives_;  // sorted by target length, shortest first
  spdlog::level::level_enum fallback_ = spdlog::level::off;
};

}  // namespace vantrel::log
