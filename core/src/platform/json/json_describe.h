#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Shared wording of the JSON record readers: what a value unexpectedly was, and readers of the
// unsigned integer fields. Messages read "invalid type: string \"1\", expected u32".
namespace vantrel::platform::json {

// How an unexpected value is named in a reader's message: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

// "invalid type: {unexpected}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Reads a JSON integer in [0, max]. Refuses negatives and too large integers with
// "invalid value: integer `-1`, expected {name}" and any other kind (also fractions such as 1.0)
// with "invalid type: ..., expected {name}".
std::expected<uint64_t, std::string> read_unsigned(const nlohmann::json& value, uint64_t max,
                                                   std::string_view name);

// Reads a JSON string; anything else: "invalid type: ..., expected a string".
std::expected<std::string, std::string> read_string(const nlohmann::json& value);

}  // namespace vantrel::platform::json
