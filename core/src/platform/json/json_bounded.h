#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

// The one reader of the JSON objects that come from outside the program: page call arguments,
// store files, update manifests.
namespace vantrel::json {

// The deepest nesting of arrays and objects that the core reads from outside. The JSON parser
// works without recursion, but copying, comparing and printing a value recurse once per level,
// and pretty printing writes an indent per level on every line (bytes in the square of the
// depth), so text that nests deeper is refused before it is parsed.
inline constexpr size_t kMaxNesting = 256;

struct ParseFailure {
  enum class Kind { kTooDeep, kNotAnObject };
  Kind kind;
  // "nested deeper than 256 levels" or "not a JSON object": each reader's message says what was
  // read and then this ("the update manifest is not a JSON object").
  std::string text;
};

// Parses `text` (any bytes) as one JSON object. Fails with kTooDeep, before any parsing, when
// arrays and objects nest deeper than kMaxNesting (brackets inside strings do not count; one
// pass that stops at the first level past the limit), and with kNotAnObject when the text is
// not JSON or its value is not an object. Any thread.
std::expected<nlohmann::json, ParseFailure> parse_bounded(std::string_view text);

}  // namespace vantrel::json
