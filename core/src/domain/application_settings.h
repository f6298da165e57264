#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace vantrel::domain {

// The user's settings. Only `tree_option` steers anything (the export's tree); the two version
// members are carried and returned unchanged, never compared or migrated.
// JSON keys: "schemaVersion", "appVersion", "treeOption".
struct ApplicationSettings {
  uint32_t schema_version = 1;
  std::string app_version = "0.1.0";
  std::string tree_option = "include";  // any text is kept; only the export checks it

  bool operator==(const ApplicationSettings&) const = default;
};

// The diagnostic form for log lines:
// ApplicationSettings { schema_version: 1, app_version: "0.1.0", tree_option: "include" }
// Texts are double-quoted with backslash escapes for quotes, backslashes and control characters.
std::string to_debug_string(const ApplicationSettings& settings);

// The form sent to the page: keys in declaration order, compact when dumped:
// {"schemaVersion":1,"appVersion":"0.1.0","treeOption":"include"}
nlohmann::ordered_json to_page_json(const ApplicationSettings& settings);

// The stored form: a value tree whose keys are sorted ("appVersion", "schemaVersion",
// "treeOption").
nlohmann::json to_stored_json(const ApplicationSettings& settings);

// The reader, for the stored value and for the page's "settings" argument. Accepts an object
// with the three keys (exact names, all required, other keys ignored) or an array of exactly
// three elements in declaration order; "schemaVersion" must be an integer in [0, 2^32-1], the
// other two strings. Refusals are the reader's description, e.g. "missing field `treeOption`",
// "invalid value: integer `-1`, expected u32",
// "invalid length 2, expected struct ApplicationSettings with 3 elements",
// "invalid length 4, expected fewer elements in array",
// "invalid type: null, expected struct ApplicationSettings".
std::expected<ApplicationSettings, std::string> application_settings_from_json(const nlohmann::json& value);
std::expected<ApplicationSettings, std::string> application_settings_from_json(const nlohmann::ordered_json& value);

}  // namespace vantrel::domain
