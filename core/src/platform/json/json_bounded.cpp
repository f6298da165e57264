/*
 * Scans the nesting of the raw text first and parses only what passes, so a too deep value is
 * never built.
 */
#include "platform/json/json_bounded.h"

#include <fmt/format.h>

#include "platform/json/json_scan.h"

namespace vantrel::json {

std::expected<nlohmann::json, ParseFailure> parse_bounded(std::string_view text) {
  if (scan_nesting(text, 0, kMaxNesting + 1, /*one_value=*/false).deepest > kMaxNesting) {
    return std::unexpected(
        ParseFailure{ParseFailure::Kind::kTooDeep, fmt::format("nested deeper than {} levels", kMaxNesting)});
  }
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // one check below covers both cases.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::unexpected(ParseFailure{ParseFailure::Kind::kNotAnObject, "not a JSON object"});
  return value;
}

}  // namespace vantrel::json
