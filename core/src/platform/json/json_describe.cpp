/*
 * Turns a parsed JSON value into a plain C++ value or an error text. The readers test the stored
 * type first; a wrong type goes through invalid_type, which wraps the wording of
 * describe_unexpected, while a right type out of range gets the "invalid value" wording. Failures
 * are returned as std::unexpected, and no state is kept between calls.
 */
#include "platform/json/json_describe.h"

#include <fmt/format.h>

namespace vantrel::platform::json {

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::string:
      // The string as JSON: quoted, with JSON escapes; invalid UTF-8 cannot break the message.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    // The state nlohmann gives a failed parse without exceptions; it falls through to the text
    // below.
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::expected<uint64_t, std::string> read_unsigned(const nlohmann::json& value, uint64_t max,
                                                   std::string_view name) {
  // Must come before the is_number_integer() test, which is also true for unsigned values: read as
  // int64_t, a number above INT64_MAX would look negative. With max 255 and name "u8", 300 gives
  // "invalid value: integer `300`, expected u8".
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return n;
  }
  if (value.is_number_integer()) {  // nlohmann keeps non-negative integers unsigned, so this is < 0
    const int64_t n = value.get<int64_t>();
    if (n < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    // A json built in C++ from a signed int stays signed even when it is 5, so the upper bound is
    // checked here too. The cast keeps the value because n is not negative.
    if (static_cast<uint64_t>(n) > max)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<uint64_t>(n);
  }
  return std::unexpected(invalid_type(value, name));
}

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace vantrel::platform::json
