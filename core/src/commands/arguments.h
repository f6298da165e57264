#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::commands {

// The JSON arguments of one page call, read key by key in the order a command names them.
// Every failure is the argument error text the page receives: it names the command, the key
// and what was wrong (missing key, arguments not a JSON object, wrong type).
class Arguments {
 public:
  // Reads `payload`, the call's argument text as the shell delivered it, and consumes it: the
  // text is freed once parsed, before the constructor returns, so a large call is held once
  // (as values) while its command runs. Arguments that nest deeper than the core reads or are
  // not one JSON object make every key fail (json_bounded.h).
  Arguments(std::string_view command, std::string payload);

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
  // The raw JSON value under `key`, for records with their own reader.
  std::expected<const nlohmann::json*, std::string> value(std::string_view key) const;

  // The argument error text for `key` with the given problem.
  std::string error(std::string_view key, std::string_view problem) const;

 private:
  std::string command_;
  nlohmann::json json_;
  // Why no key can be read: the arguments' problem, empty when they are a JSON object.
  std::string unreadable_;
};

// A short name of a JSON value's type for messages ("a number", "null", ...).
std::string_view json_type_name(const nlohmann::json& value);

}  // namespace vantrel::commands
