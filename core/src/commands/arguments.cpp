/*
 * Parses a call's argument text once, then serves typed lookups by key. The constructor leaves
 * behind either the parsed value or a problem text, and a bad payload is reported only when a key
 * is asked for. The typed readers all go through value(), which checks for that problem and then
 * for the key, before they check the type themselves.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

#include "platform/json/json_bounded.h"

namespace vantrel::commands {

std::string_view json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    default: return "binary data";
  }
}

Arguments::Arguments(std::string_view command, std::string payload) : command_(command) {
  auto parsed = json::parse_bounded(payload);
  // Swapping with a temporary gives up the buffer itself; clear() would normally keep its capacity
  // allocated.
  std::string().swap(payload);
  if (parsed) {
    json_ = std::move(*parsed);
  } else {
    unreadable_ = "the arguments are " + parsed.error().text;
  }
}

std::string Arguments::error(std::string_view key, std::string_view problem) const {
  return fmt::format("invalid argument \"{}\" of command \"{}\": {}", key, command_, problem);
}

std::expected<const nlohmann::json*, std::string> Arguments::value(std::string_view key) const {
  // Tested before the lookup: after a failed parse json_ is still null and holds no keys, so the
  // real problem would be reported as a missing key.
  if (!unreadable_.empty()) return std::unexpected(error(key, unreadable_));
  auto it = json_.find(key);
  if (it == json_.end()) return std::unexpected(error(key, "the key is missing"));
  // Points into json_, so it is valid only while this object lives. A key whose value is null
  // counts as present: text() then answers "expected a string, found null".
  return &*it;
}

std::expected<std::string, std::string> Arguments::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) {
    return std::unexpected(error(key, fmt::format("expected a string, found {}", json_type_name(**v))));
  }
  return (*v)->get<std::string>();
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) {
    return std::unexpected(error(key, fmt::format("expected a boolean, found {}", json_type_name(**v))));
  }
  return (*v)->get<bool>();
}

std::expected<std::vector<std::string>, std::string> Arguments::texts(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) {
    return std::unexpected(error(key, fmt::format("expected an array of strings, found {}", json_type_name(**v))));
  }
  std::vector<std::string> out;
  out.reserve((*v)->size());
  // The first element of a wrong type fails the whole call, with its zero-based index: ["a", 3]
  // gives "found a number at index 1". An empty array gives an empty list.
  for (size_t i = 0; i < (*v)->size(); ++i) {
    const auto& element = (**v)[i];
    if (!element.is_string()) {
      return std::unexpected(
          error(key, fmt::format("expected an array of strings, found {} at index {}", json_type_name(element), i)));
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace vantrel::commands
