#include "commands/arguments.h"

#include <fmt/format.h>

#include "platform/json/json_depth.h"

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

Arguments::Arguments(std::string_view command, std::string_view payload) : command_(command) {
  // Nesting beyond any real argument is refused unread: copying and printing values recurse
  // per level.
  if (json::nests_too_deep(payload)) {
    too_deep_ = true;
    return;
  }
  json_ = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  is_object_ = json_.is_object();
}

std::string Arguments::error(std::string_view key, std::string_view problem) const {
  return fmt::format("invalid argument \"{}\" of command \"{}\": {}", key, command_, problem);
}

std::expected<const nlohmann::json*, std::string> Arguments::value(std::string_view key) const {
  if (too_deep_) return std::unexpected(error(key, "the arguments are nested too deeply"));
  if (!is_object_) return std::unexpected(error(key, "the arguments are not a JSON object"));
  auto it = json_.find(key);
  if (it == json_.end()) return std::unexpected(error(key, "the key is missing"));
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
