/*
 * Parses a comma-separated filter text into levels per target plus a fallback, and looks up the
 * level for a target. parse leaves the directives sorted by target length, and level_for depends
 * on that order: it searches from the back, so the longest matching prefix wins. When no directive
 * matches, the fallback applies.
 */
#include "platform/log/log_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace vantrel::log {
namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  std::string lower(text);
  // Taken as unsigned char because tolower is undefined for negative values, which bytes above
  // 0x7F can be as plain char.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

bool is_target_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

LogFilter LogFilter::everything_at(spdlog::level::level_enum level) {
  LogFilter filter;
  filter.fallback_ = level;
  return filter;
}

std::expected<LogFilter, std::string> LogFilter::parse(std::string_view value) {
  LogFilter filter;
  bool any = false;
  size_t start = 0;
  // With `<=`, an empty piece at the very end still gets a pass and is skipped as blank; start
  // then becomes size + 1 and ends the loop.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view directive = trim(value.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) continue;
    any = true;

    const size_t eq = directive.find('=');
    std::string_view target = directive, level_text;
    if (eq != std::string_view::npos) {
      target = trim(directive.substr(0, eq));
      level_text = trim(directive.substr(eq + 1));
      if (level_text.find('=') != std::string_view::npos) {
        return std::unexpected(fmt::format("directive \"{}\" has more than one '='", directive));
      }
      if (target.empty()) {
        return std::unexpected(fmt::format("directive \"{}\" names no target", directive));
      }
    }
    if (eq == std::string_view::npos) {
      // "info,net=debug" sets the fallback to info and adds net at debug. A later bare level
      // replaces an earlier one, and a bare word that is no level is taken as a target.
      if (auto level = parse_level(directive)) {  // a bare level
        filter.fallback_ = *level;
        continue;
      }
    }
    for (unsigned char c : target) {
      if (!is_target_char(c)) {
        return std::unexpected(
            fmt::format("invalid character '{}' in target \"{}\"", static_cast<char>(c), target));
      }
    }
    // A target without '=' lets everything through, so "net" means the same as "net=trace".
    spdlog::level::level_enum level = spdlog::level::trace;
    if (eq != std::string_view::npos) {
      // An empty level, as in "net=", is refused here as well.
      auto parsed = parse_level(level_text);
      if (!parsed) {
        return std::unexpected(fmt::format(
            "invalid level \"{}\" (expected trace, debug, info, warn, error or off)", level_text));
      }
      level = *parsed;
    }
    filter.directives_.push_back({std::string(target), level});
  }
  // Blank input, or nothing but commas, means errors only.
  if (!any) filter.fallback_ = spdlog::level::err;
  // Stable, so equal targets keep their written order and the reverse search meets the later one
  // first: "net=info,net=debug" gives debug.
  std::ranges::stable_sort(filter.directives_, {}, [](const Directive& d) { return d.target.size(); });
  return filter;
}

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    // A plain text prefix, not a whole segment: "net" also matches "network".
    if (target.starts_with(it->target)) return it->level;
  }
  return fallback_;
}

spdlog::level::level_enum LogFilter::lowest_level() const {
  spdlog::level::level_enum lowest = fallback_;
  // spdlog orders its levels from trace up to off, so the minimum is the most verbose level that
  // the fallback or a directive asks for.
  for (const Directive& directive : directives_) lowest = std::min(lowest, directive.level);
  return lowest;
}

}  // namespace vantrel::log
