#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vantrel::log {

// The environment variable that holds the target filter (see log_filter.h for its syntax).
inline constexpr const char* kFilterVariable = "VANTREL_LOG";

// Where the log lines go.
enum class Destination { kStdout, kStderr };

// Installs the process-wide logger from the environment: the filter from VANTREL_LOG (unset:
// INFO for every target; not valid UTF-8: a warning on stderr and INFO; unparsable: a warning
// on stderr quoting the value and the fault, then no line at all for the run) and colour
// unless NO_COLOR is set to a non-empty value, whether or not the stream is a terminal.
// Each line: time (UTC), level, target, message. Control characters in the message (a line
// feed in a path among them) are written escaped, as the quoted path form writes them (\n,
// \t, \r, \0, \u{1b}, \xFF for a byte that is not UTF-8), so no text can start a line that
// reads as a record of its own. Call from the main thread before any logging.
void init_from_environment(Destination destination = Destination::kStdout);

// The same with explicit inputs, for tests: `filter_value` is the variable's value (nullopt when
// unset), warnings go to `warnings`, lines go to `sink`.
void init(std::optional<std::string> filter_value, bool color, spdlog::sink_ptr sink,
          std::ostream& warnings);

// Whether a record of `level` may pass the installed filter for some target: false means it is
// dropped whatever its target. Lock-free; for callers that would otherwise look a logger up
// per record (the GLib writer).
bool may_log(spdlog::level::level_enum level);

// Writes one line of `target` at `level` whatever the filter says of that target, and flushes
// it: for records that must never be lost (a library's errors, and its fatal record just
// before the process aborts). Only when the filter value did not parse, and logging is off for
// the run, is nothing written. Thread-safe.
void log_unfiltered(const std::string& target, spdlog::level::level_enum level, std::string_view message);

// The logger of `target` (a module path such as "vantrel_lib::services::cache_service"),
// created on first use with the installed sink and filter. Thread-safe; the returned logger
// stays valid for the whole run and follows a later init(), so call sites may keep it.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace vantrel::log
