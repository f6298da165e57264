/*
 * Converts the settings between their struct and three outside forms: a log text, the JSON for the
 * page and the JSON for storage. Both public readers end in one shared routine, which accepts an
 * object or an array and stops at the first value it cannot take. Since they share it, stored
 * settings and settings sent by the page are held to the same rules.
 */
#include "domain/application_settings.h"

#include <fmt/format.h>

#include <optional>

#include "platform/json/json_describe.h"
#include "platform/text/utf8.h"

namespace vantrel::domain {
namespace {

namespace pj = platform::json;

// A text in the diagnostic form: double quotes, backslash escapes for quotes, backslashes and
// control characters (\t \r \n \0, others as \u{hex}); bytes that are not UTF-8 as \x{HEX}.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    size_t invalid_len = 0;
    // A length of 0 marks bytes that are not UTF-8. The loop then moves on by invalid_len, so that
    // must be at least 1 or the loop would not end.
    const int len = text::decode_utf8(text, pos, cp, invalid_len);
    if (len == 0) {
      for (size_t i = 0; i < invalid_len; ++i) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[pos + i]));
      }
      pos += invalid_len;
      continue;
    }
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          out.append(text, pos, static_cast<size_t>(len));
        }
    }
    pos += static_cast<size_t>(len);
  }
  return out + "\"";
}

constexpr uint64_t kU32Max = 0xFFFFFFFFull;

// The object branch collects into optionals to tell a missing key from a present one, so the
// struct's defaults never stand in for a key that was left out.
std::expected<ApplicationSettings, std::string> read(const nlohmann::json& plain) {
  ApplicationSettings settings;
  if (plain.is_object()) {
    std::optional<uint32_t> schema_version;
    std::optional<std::string> app_version, tree_option;
    // A plain json object iterates in sorted key order, so with a bad "appVersion" and a bad
    // "schemaVersion" the first is reported. Missing keys are reported only after the known keys
    // that are present have been read.
    for (const auto& [key, member] : plain.items()) {
      if (key == "schemaVersion") {
        auto read_value = pj::read_unsigned(member, kU32Max, "u32");
        if (!read_value) return std::unexpected(read_value.error());
        // The upper bound passed to the reader is what keeps this narrowing from losing bits.
        schema_version = static_cast<uint32_t>(*read_value);
      } else if (key == "appVersion") {
        auto read_value = pj::read_string(member);
        if (!read_value) return std::unexpected(read_value.error());
        app_version = std::move(*read_value);
      } else if (key == "treeOption") {
        auto read_value = pj::read_string(member);
        if (!read_value) return std::unexpected(read_value.error());
        tree_option = std::move(*read_value);
      }
    }
    if (!schema_version) return std::unexpected(std::string("missing field `schemaVersion`"));
    if (!app_version) return std::unexpected(std::string("missing field `appVersion`"));
    if (!tree_option) return std::unexpected(std::string("missing field `treeOption`"));
    return ApplicationSettings{*schema_version, std::move(*app_version), std::move(*tree_option)};
  }
  if (plain.is_array()) {
    const size_t length = plain.size();
    // Elements are read before the length is judged: [-1] is refused for its value, while [1] gets
    // as far as "invalid length 1".
    if (length > 0) {
      auto read_value = pj::read_unsigned(plain[0], kU32Max, "u32");
      if (!read_value) return std::unexpected(read_value.error());
      settings.schema_version = static_cast<uint32_t>(*read_value);
    }
    if (length > 1) {
      auto read_value = pj::read_string(plain[1]);
      if (!read_value) return std::unexpected(read_value.error());
      settings.app_version = std::move(*read_value);
    }
    if (length > 2) {
      auto read_value = pj::read_string(plain[2]);
      if (!read_value) return std::unexpected(read_value.error());
      settings.tree_option = std::move(*read_value);
    }
    if (length < 3) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct ApplicationSettings with 3 elements", length));
    }
    if (length > 3) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", length));
    return settings;
  }
  return std::unexpected(pj::invalid_type(plain, "struct ApplicationSettings"));
}

}  // namespace

std::string to_debug_string(const ApplicationSettings& settings) {
  return fmt::format("ApplicationSettings {{ schema_version: {}, app_version: {}, tree_option: {} }}",
                     settings.schema_version, debug_quoted(settings.app_version), debug_quoted(settings.tree_option));
}

nlohmann::ordered_json to_page_json(const ApplicationSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // An ordered_json keeps insertion order, so the order of these three assignments is the order
  // the page sees.
  out["schemaVersion"] = settings.schema_version;
  out["appVersion"] = settings.app_version;
  out["treeOption"] = settings.tree_option;
  return out;
}

nlohmann::json to_stored_json(const ApplicationSettings& settings) {
  // Pairs that each start with a string make the library build an object, not an array. The sorted
  // keys come from the json type, not from the order written here.
  return nlohmann::json{{"appVersion", settings.app_version},
                        {"schemaVersion", settings.schema_version},
                        {"treeOption", settings.tree_option}};
}

std::expected<ApplicationSettings, std::string> application_settings_from_json(const nlohmann::json& value) {
  return read(value);
}

std::expected<ApplicationSettings, std::string> application_settings_from_json(const nlohmann::ordered_json& value) {
  // The conversion sorts the keys, so this overload picks the same first error as the other one.
  return read(nlohmann::json(value));
}

}  // namespace vantrel::domain
