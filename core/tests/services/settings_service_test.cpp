/*
 * Checks loading and saving of the application settings against a real settings.dat in a temporary
 * folder, comparing returned values, log lines and file bytes. A load hands back a plain settings
 * value, so trouble shows as the default settings plus an ERROR line, while a save hands back a
 * result that carries its error text. The file is put in place before the first load or save,
 * because an open store goes on answering from memory. A new handle on the same folder stands for
 * the next run of the program.
 */
#include "services/settings_service.h"

#include <gtest/gtest.h>

#include "platform/store/store_registry.h"
#include "support/app_in_dir.h"
#include "support/log_capture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vantrel::services::settings_service {
namespace {

using domain::ApplicationSettings;
using nlohmann::json;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kTarget = "vantrel_lib::services::settings_service";

using testing::app_in;

TEST(SettingsService, FirstRunAnswersDefaultsAndCreatesNothing) {
  TempDir dir;
  LogCapture log;
  auto app = app_in(dir / "data");
  EXPECT_EQ(load_application_settings_internal(app), ApplicationSettings{});
  EXPECT_TRUE(log.has("ERROR", kTarget, "No settings under key 'application_settings'. Returning default."));
  // The folder handed to app_in was never created, so its absence here shows that a first load
  // writes neither the folder nor a default file.
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

// The first two cases fail before the key can be looked up and so read as missing settings. The
// other three find the key and fail on its value: a field left out, an array of 2 where 3 elements
// are needed, and a string where a number belongs.
TEST(SettingsService, BrokenStoredValuesFallBackAndStayAsTheyWere) {
  struct Case {
    std::string file;
    const char* log_line;  // ERROR line expected
  } cases[] = {
      {"not json", "No settings under key 'application_settings'. Returning default."},
      // Valid settings beside 20000 levels under another key: the whole file is unreadable.
      {R"({"application_settings": {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "x"}, "other": )" +
           std::string(20000, '[') + std::string(20000, ']') + "}",
       "No settings under key 'application_settings'. Returning default."},
      {R"({"application_settings": {"schemaVersion": 1, "appVersion": "0.1.0"}})",
       "Failed to deserialize settings: missing field `treeOption`. Returning default."},
      {R"({"application_settings": [1, "0.1.0"]})",
       "Failed to deserialize settings: invalid length 2, expected struct ApplicationSettings with 3 elements. "
       "Returning default."},
      {R"({"application_settings": {"schemaVersion": "1", "appVersion": "a", "treeOption": "x"}})",
       "Failed to deserialize settings: invalid type: string \"1\", expected u32. Returning default."},
  };
  // Each case gets its own folder and handle, so a store opened for one case cannot answer for the
  // next.
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "settings.dat", c.file);
    LogCapture log;
    auto app = app_in(dir.path());
    EXPECT_EQ(load_application_settings_internal(app), ApplicationSettings{}) << c.file;
    EXPECT_TRUE(log.has("ERROR", kTarget, c.log_line)) << log.text();
    // Falling back must not write the defaults over the file, or the user's damaged but perhaps
    // repairable settings would be lost.
    EXPECT_EQ(read_text(dir / "settings.dat"), c.file);
  }
}

TEST(SettingsService, StoredValuesLoadUnchanged) {
  TempDir dir;
  write_text(dir / "settings.dat",
             R"({"application_settings": {"schemaVersion": 7, "appVersion": "x", "treeOption": "sideways", "extra": 1}})");
  LogCapture log;
  auto app = app_in(dir.path());
  // Loading checks the shape and not the meaning: version 7 and the option "sideways" come back as
  // stored, and the unknown member "extra" is ignored.
  const ApplicationSettings expected{7, "x", "sideways"};
  EXPECT_EQ(load_application_settings_internal(app), expected);
  EXPECT_TRUE(log.has("INFO", kTarget,
                      R"(Successfully loaded settings: ApplicationSettings { schema_version: 7, app_version: "x", )"
                      R"(tree_option: "sideways" })"));
}

TEST(SettingsService, SaveWritesTheSortedFormAndLoadAnswersIt) {
  TempDir dir;
  write_text(dir / "settings.dat",
             R"({"application_settings": {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "include", "extra": 1}, "other": true})");
  LogCapture log;
  auto app = app_in(dir.path());
  EXPECT_EQ(load_application_settings_internal(app).tree_option, "include");
  const ApplicationSettings chosen{1, "0.1.0", "do-not-include"};
  ASSERT_TRUE(save_application_settings_internal(app, chosen));
  EXPECT_TRUE(log.has("INFO", kTarget,
                      R"(Attempting to save application settings: ApplicationSettings { schema_version: 1, )"
                      R"(app_version: "0.1.0", tree_option: "do-not-include" })"));
  // The save replaces the whole value under its key, so "extra" is gone, while the neighbouring
  // key "other" survives. Members come out in alphabetical order, not in the order of the struct.
  EXPECT_EQ(read_text(dir / "settings.dat"),
            "{\n  \"application_settings\": {\n    \"appVersion\": \"0.1.0\",\n    \"schemaVersion\": 1,\n"
            "    \"treeOption\": \"do-not-include\"\n  },\n  \"other\": true\n}");
  EXPECT_EQ(load_application_settings_internal(app), chosen);
  EXPECT_EQ(load_application_settings_internal(app_in(dir.path())), chosen);  // and in the next run
}

TEST(SettingsService, SaveFailuresGiveTheirTexts) {
  TempDir dir;
  // A folder under the store's file name makes replacing the file fail.
  std::filesystem::create_directory(dir / "settings.dat");
  auto app = app_in(dir.path());
  const ApplicationSettings chosen{1, "0.1.0", "include-only-selected"};
  auto saved = save_application_settings_internal(app, chosen);
  ASSERT_FALSE(saved);
  // rfind with position 0 tests for a prefix, which leaves the path and the system's reason after
  // it open.
  EXPECT_EQ(saved.error().rfind("Failed to write settings to disk: cannot replace store file ", 0), 0u) << saved.error();
  // The value is set in the open store all the same: a later load in this run answers it.
  EXPECT_EQ(load_application_settings_internal(app), chosen);

  AppHandle none{};
  EXPECT_EQ(save_application_settings_internal(none, chosen).error(),
            "Cannot open settings store: no key-value store facility is registered");
  LogCapture log;
  EXPECT_EQ(load_application_settings_internal(none), ApplicationSettings{});
  // The same cause is worded differently on the two ways: a save returns it to the caller, a load
  // logs it and answers the defaults.
  EXPECT_TRUE(log.has("ERROR", kTarget,
                      "Failed to get store instance 'settings.dat': no key-value store facility is registered. "
                      "Returning default."));
}

}  // namespace
}  // namespace vantrel::services::settings_service
