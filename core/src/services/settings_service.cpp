/*
 * Moves the user's settings between a typed struct and one key of an on-disk store, as JSON.
 * Loading has no error result: a failed step logs an error and yields a default-constructed
 * struct. Saving returns its errors and runs in a fixed order: open the store, check the texts,
 * set the value, write to disk.
 */
#include "services/settings_service.h"

#include "platform/log/logger.h"
#include "platform/store/open_store.h"
#include "platform/store/store_registry.h"
#include "platform/text/utf8.h"

namespace vantrel::services::settings_service {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  // Looked up on the first call and then kept; a local static is initialised under the language's
  // own guard, so concurrent first calls end up with one logger.
  static auto instance = log::get("vantrel_lib::services::settings_service");
  return instance;
}


}  // namespace

domain::ApplicationSettings load_application_settings_internal(const AppHandle& app) {
  auto log = logger();
  log->info("Loading application settings from the store...");

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) {
    log->error("Failed to get store instance '{}': {}. Returning default.", kStoreFile, opened.error());
    return {};
  }
  auto value = (*opened)->get(kSettingsKey);
  if (!value) {
    log->error("No settings under key '{}'. Returning default.", kSettingsKey);
    return {};
  }
  auto settings = domain::application_settings_from_json(*value);
  if (!settings) {
    log->error("Failed to deserialize settings: {}. Returning default.", settings.error());
    return {};
  }
  log->info("Successfully loaded settings: {}", domain::to_debug_string(*settings));
  // Hands the settings out without copying their strings. The log line must stay ahead of this
  // move, which may leave those strings empty.
  return std::move(*settings);
}

std::expected<void, std::string> save_application_settings_internal(const AppHandle& app,
                                                                    const domain::ApplicationSettings& settings) {
  logger()->info("Attempting to save application settings: {}", domain::to_debug_string(settings));

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) return std::unexpected("Cannot open settings store: " + opened.error());
  const auto& store = *opened;

  // The store writes strict UTF-8; a text that is not would make every later write of the file fail.
  for (const std::string* text : {&settings.app_version, &settings.tree_option}) {
    // Returning before set() leaves the value that the open store already holds untouched.
    if (!text::is_valid_utf8(*text)) return std::unexpected(std::string("invalid UTF-8 in a settings text"));
  }
  store->set(kSettingsKey, domain::to_stored_json(settings));
  if (auto saved = store->save(); !saved) {
    return std::unexpected("Failed to write settings to disk: " + saved.error().describe());
  }
  return {};
}

}  // namespace vantrel::services::settings_service
