/*
 * Pins down how settings are written as text and read back: a debug form, a JSON form for the
 * page, another for storage, and a reader that gives either settings or an error text. The reader
 * runs over tables of inputs, where accepted ones are compared as whole values and refused ones by
 * their exact message.
 */
#include "domain/application_settings.h"

#include <gtest/gtest.h>

namespace vantrel::domain {
namespace {

using nlohmann::json;

TEST(ApplicationSettings, DefaultsAndTheirWrittenForms) {
  const ApplicationSettings defaults;
  EXPECT_EQ(to_debug_string(defaults),
            R"(ApplicationSettings { schema_version: 1, app_version: "0.1.0", tree_option: "include" })");
  EXPECT_EQ(to_page_json(defaults).dump(), R"({"schemaVersion":1,"appVersion":"0.1.0","treeOption":"include"})");
  // The stored form has its keys sorted by name, so appVersion leads, while the page form starts
  // with schemaVersion.
  EXPECT_EQ(to_stored_json(defaults).dump(), R"({"appVersion":"0.1.0","schemaVersion":1,"treeOption":"include"})");
}

TEST(ApplicationSettings, DiagnosticFormEscapesTexts) {
  // The length counts bytes: the first six characters, up to and including the NUL, take one each,
  // é takes two in UTF-8 and \xff is the ninth. Without it the text would end at the NUL.
  const ApplicationSettings odd{4294967295u, "a\"b\\c", std::string("t\n\t\r\x01\0é\xff", 9)};
  EXPECT_EQ(to_debug_string(odd),
            R"(ApplicationSettings { schema_version: 4294967295, app_version: "a\"b\\c", )"
            R"(tree_option: "t\n\t\r\u{1}\0é\xFF" })");
}

// An object may have its keys in any order and carry unknown ones, which are ignored; an array
// gives the three fields by position. The tree option is not held against a list of known values,
// and empty texts pass.
TEST(ApplicationSettings, ReaderAcceptsBothForms) {
  struct Case {
    const char* input;
    ApplicationSettings expected;
  } cases[] = {
      {R"({"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "include"})", {}},
      {R"({"treeOption": "whatever", "extra": [1], "schemaVersion": 7, "appVersion": "9.9"})", {7, "9.9", "whatever"}},
      {R"({"schemaVersion": 0, "appVersion": "", "treeOption": ""})", {0, "", ""}},
      {R"({"schemaVersion": 4294967295, "appVersion": "a", "treeOption": "b"})", {4294967295u, "a", "b"}},
      {R"([1, "0.1.0", "include"])", {}},
  };
  for (const auto& c : cases) {
    auto read = application_settings_from_json(json::parse(c.input));
    ASSERT_TRUE(read) << c.input << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.input;
    // Reads the same input through the library's other JSON type, which keeps keys in input order,
    // so the reader has to work with both.
    auto ordered = application_settings_from_json(nlohmann::ordered_json::parse(c.input));
    ASSERT_TRUE(ordered) << c.input;
    EXPECT_EQ(*ordered, c.expected) << c.input;
  }
}

// With several fields missing, the first in the order schemaVersion, appVersion, treeOption is
// named: an object with treeOption alone reports schemaVersion. Whole numbers outside 0 to
// 4294967295 are an invalid value, anything else in that place an invalid type.
TEST(ApplicationSettings, ReaderRefusals) {
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"schemaVersion": 1, "appVersion": "0.1.0"})", "missing field `treeOption`"},
      {R"({"treeOption": "x"})", "missing field `schemaVersion`"},
      {R"({"schemaVersion": 1, "treeOption": "x"})", "missing field `appVersion`"},
      {R"({"SchemaVersion": 1, "appVersion": "a", "treeOption": "x"})", "missing field `schemaVersion`"},
      {R"({"schemaVersion": -1, "appVersion": "a", "treeOption": "x"})", "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion": 4294967296, "appVersion": "a", "treeOption": "x"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"schemaVersion": 1.5, "appVersion": "a", "treeOption": "x"})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"schemaVersion": "1", "appVersion": "a", "treeOption": "x"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"schemaVersion": 1, "appVersion": null, "treeOption": "x"})", "invalid type: null, expected a string"},
      {R"({"schemaVersion": 1, "appVersion": "a", "treeOption": true})",
       "invalid type: boolean `true`, expected a string"},
      {R"([1, "0.1.0"])", "invalid length 2, expected struct ApplicationSettings with 3 elements"},
      {R"([])", "invalid length 0, expected struct ApplicationSettings with 3 elements"},
      {R"([1, "0.1.0", "include", 4])", "invalid length 4, expected fewer elements in array"},
      {R"([1, 2, "include"])", "invalid type: integer `2`, expected a string"},
      {R"("include")", "invalid type: string \"include\", expected struct ApplicationSettings"},
      {R"(null)", "invalid type: null, expected struct ApplicationSettings"},
      {R"(3)", "invalid type: integer `3`, expected struct ApplicationSettings"},
  };
  for (const auto& c : cases) {
    auto read = application_settings_from_json(json::parse(c.input));
    // Stops at an input that was accepted, since the next line needs an error to compare.
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error(), c.error) << c.input;
  }
}

}  // namespace
}  // namespace vantrel::domain
