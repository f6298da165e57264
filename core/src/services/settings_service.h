#pragma once

#include <expected>
#include <string>

#include "domain/application_settings.h"
#include "platform/app_handle.h"

// Loads and saves the user's settings: key "application_settings" of the store "settings.dat".
// Log target: vantrel_lib::services::settings_service. Any thread; holds no lock of its own.
namespace vantrel::services::settings_service {

inline constexpr const char* kStoreFile = "settings.dat";
inline constexpr const char* kSettingsKey = "application_settings";

// The stored settings, or the defaults (with an ERROR line) when the store cannot be opened,
// holds no value, or holds one the reader refuses. Writes nothing.
domain::ApplicationSettings load_application_settings_internal(const AppHandle& app);

// Stores `settings` as received under "application_settings" and saves the store. Errors:
// "Cannot open settings store: {error}", "Failed to write settings to disk: {error}". After a
// failed write the value stays set in the open store (a later load in the run answers it).
std::expected<void, std::string> save_application_settings_internal(const AppHandle& app,
                                                                    const domain::ApplicationSettings& settings);

}  // namespace vantrel::services::settings_service
