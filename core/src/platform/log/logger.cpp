/*
 * Formats log lines, holds the process-wide sink and filter, and hands out one logger per target.
 * The settings sit in a single registry behind a mutex, with the most verbose level copied into an
 * atomic so that a level check needs no lock. init() replaces the settings and pushes them into
 * loggers that already exist; get() gives the same settings to new ones. Records normally pass
 * through a logger and its level, while log_unfiltered() hands them straight to the sink.
 */
#include "platform/log/logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

#include "platform/log/log_filter.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"

namespace vantrel::log {
namespace {

// Upper-case level names, padded by hand: spdlog hands the padding to custom flags.
class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's numeric level, trace 0 to off 6, so the order must match that enum.
    // Critical (5) prints as ERROR too.
    static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", "OFF"};
    const char* name = kNames[msg.level];
    const size_t len = std::strlen(name);
    dest.append(name, name + len);
    // With the pattern's width of 5, INFO gets one space and ERROR none.
    for (size_t i = len; padinfo_.enabled() && i < padinfo_.width_; ++i) dest.push_back(' ');
  }
  // The pattern formatter clones a registered flag and then gives the clone its padding, so a
  // fresh object is enough.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return spdlog::details::make_unique<UpperLevelFlag>();
  }
};

// The message with its control characters escaped: a line feed in a logged path must not start
// a line that reads as a record of its own.
class EscapedMessageFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view message(msg.payload.data(), msg.payload.size());
    // The common case appends the payload directly and builds no temporary string.
    if (!text::has_controls(message)) {
      dest.append(message.data(), message.data() + message.size());
      return;
    }
    const std::string escaped = text::escape_controls(message);
    dest.append(escaped.data(), escaped.data() + escaped.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return spdlog::details::make_unique<EscapedMessageFlag>();
  }
};

// Time (UTC), level, target, message; the level coloured when `color`.
std::unique_ptr<spdlog::formatter> line_formatter(bool color) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flags must be added before set_pattern(), which compiles the pattern and looks up %* and
  // %& at that moment.
  formatter->add_flag<UpperLevelFlag>('*').add_flag<EscapedMessageFlag>('&').set_pattern(
      color ? "%Y-%m-%dT%H:%M:%S.%fZ %^%-5*%$ %n: %&" : "%Y-%m-%dT%H:%M:%S.%fZ %-5* %n: %&");
  return formatter;
}

// Before init() (tests, early start-up) lines go to standard output in the same layout.
spdlog::sink_ptr default_sink() {
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::never);
  sink->set_formatter(line_formatter(false));
  return sink;
}

struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink = default_sink();
  LogFilter filter = LogFilter::everything_at(spdlog::level::info);
  bool off_for_the_run = false;  // the filter value did not parse
  std::atomic<int> lowest_level{spdlog::level::info};  // filter.lowest_level(), read without the lock
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;  // guarded by mutex
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: loggers may log during exit
  return *instance;
}

// The caller holds the registry's mutex. Flushing from trace upwards means each record that passes
// the level is flushed at once.
void apply_settings(const std::shared_ptr<spdlog::logger>& logger, const Registry& r) {
  logger->sinks() = {r.sink};
  logger->set_level(r.filter.level_for(logger->name()));
  logger->flush_on(spdlog::level::trace);
}

}  // namespace

void init(std::optional<std::string> filter_value, bool color, spdlog::sink_ptr sink, std::ostream& warnings) {
  LogFilter filter = LogFilter::everything_at(spdlog::level::info);
  bool off_for_the_run = false;
  if (filter_value) {
    // The value is not quoted in this warning, since its bytes are not printable text.
    if (!text::is_valid_utf8(*filter_value)) {
      warnings << "Warning: " << kFilterVariable
               << " is not valid Unicode; logging at the default level INFO" << std::endl;
    } else if (auto parsed = LogFilter::parse(*filter_value)) {
      filter = std::move(*parsed);
    } else {
      warnings << "Warning: could not parse " << kFilterVariable << "=\"" << *filter_value
               << "\": " << parsed.error() << "; logging is off for this run" << std::endl;
      filter = LogFilter::everything_at(spdlog::level::off);
      // Level off silences the loggers; this flag also stops log_unfiltered(), which never asks
      // the filter.
      off_for_the_run = true;
    }
  }

  // An explicit mode replaces spdlog's automatic one, which would check for a terminal. Sinks of
  // other types keep their own colour handling.
  if (auto* color_sink = dynamic_cast<spdlog::sinks::stdout_color_sink_mt*>(sink.get())) {
    color_sink->set_color_mode(color ? spdlog::color_mode::always : spdlog::color_mode::never);
  } else if (auto* err_sink = dynamic_cast<spdlog::sinks::stderr_color_sink_mt*>(sink.get())) {
    err_sink->set_color_mode(color ? spdlog::color_mode::always : spdlog::color_mode::never);
  }
  sink->set_formatter(line_formatter(color));

  Registry& r = registry();
  // Parsing, warnings and sink setup are done by now, so the lock covers only the swap, and other
  // threads never get a half-configured sink from the registry.
  std::lock_guard lock(r.mutex);
  r.sink = std::move(sink);
  r.filter = std::move(filter);
  r.off_for_the_run = off_for_the_run;
  r.lowest_level.store(r.filter.lowest_level(), std::memory_order_relaxed);
  // Loggers are updated in place, so pointers that get() returned earlier follow the new settings.
  for (auto& [name, logger] : r.loggers) apply_settings(logger, r);
}

void init_from_environment(Destination destination) {
  const char* value = std::getenv(kFilterVariable);
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  const bool color = !(no_color && *no_color);
  spdlog::sink_ptr sink;
  if (destination == Destination::kStdout) {
    sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  } else {
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  }
  // Unset and empty stay distinct: nullopt selects INFO, while an empty string goes to the filter
  // parser.
  init(value ? std::optional<std::string>(value) : std::nullopt, color, std::move(sink), std::cerr);
}

bool may_log(spdlog::level::level_enum level) {
  // With a lowest level of debug (1), info (2) passes and trace (0) does not. With off (6), even
  // critical (5) is refused.
  return level >= registry().lowest_level.load(std::memory_order_relaxed);
}

void log_unfiltered(const std::string& target, spdlog::level::level_enum level, std::string_view message) {
  // The shared pointer is copied under the lock and used after it, so slow output does not block
  // get(), and the sink survives a concurrent init().
  spdlog::sink_ptr sink;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.off_for_the_run) return;
    sink = r.sink;
  }
  // The record only views `message`, which must stay alive until the sink has handled it.
  const spdlog::details::log_msg record(target, level, spdlog::string_view_t(message.data(), message.size()));
  sink->log(record);
  sink->flush();
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  Registry& r = registry();
  // Held from lookup to insertion, so two threads asking for the same new target receive the same
  // logger.
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, r.sink);
  apply_settings(logger, r);
  r.loggers.emplace(target, logger);
  return logger;
}

}  // namespace vantrel::log
