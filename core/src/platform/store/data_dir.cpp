/*
 * Picks the application's data folder from the environment, falling back to the password database
 * for the home. The choice itself depends only on its arguments; app_data_dir() gathers them.
 */
#include "platform/store/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantrel::store {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_passwd() {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  // A missing user is reported as success with a null result, so both are checked. pw_dir points
  // into `buffer`, hence the copy below.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(result->pw_dir);
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_data_dir(const std::optional<std::string>& xdg_data_home,
                                                                   const std::optional<std::string>& home) {
  // With XDG_DATA_HOME "data" and HOME "/home/u", the relative value is skipped and the result is
  // /home/u/.local/share/com.vantrel.app.
  if (xdg_data_home && !xdg_data_home->empty() && std::filesystem::path(*xdg_data_home).is_absolute()) {
    return std::filesystem::path(*xdg_data_home) / kAppIdentifier;
  }
  if (home && !home->empty() && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".local" / "share" / kAppIdentifier;
  }
  return std::unexpected(std::string("cannot find the data directory: neither XDG_DATA_HOME nor HOME is an absolute path"));
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto home = env("HOME");
  // Only a missing or empty HOME is replaced; a relative one is passed on and rejected there.
  if (!home || home->empty()) home = home_from_passwd();
  return resolve_data_dir(env("XDG_DATA_HOME"), home);
}

}  // namespace vantrel::store
