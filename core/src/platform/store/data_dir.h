#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::store {

// The application's identifier, the name of its folder in the user's data directory.
inline constexpr const char* kAppIdentifier = "com.vantrel.app";

// The application data directory from explicit inputs: `xdg_data_home`/com.vantrel.app when
// that variable is set to an absolute path (the XDG base directory rules ignore a relative or
// empty one), else `home`/.local/share/com.vantrel.app. Fails when neither gives an absolute
// path. Creates nothing.
std::expected<std::filesystem::path, std::string> resolve_data_dir(const std::optional<std::string>& xdg_data_home,
                                                                   const std::optional<std::string>& home);

// The same from the environment ($XDG_DATA_HOME, $HOME, else the user's home in the password
// database). Call at start-up; reads the environment.
std::expected<std::filesystem::path, std::string> app_data_dir();

}  // namespace vantrel::store
