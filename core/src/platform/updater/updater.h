#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater/https_client.h"
#include "platform/updater/minisign.h"
#include "platform/updater/semver.h"

namespace vantrel::updater {

// The manifest's platform key of this build, e.g. "linux-x86_64".
std::string platform_key();

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https URLs of the manifest, tried in order
  std::string pubkey;                  // a minisign public key in any form parse_public_key reads
  std::string current_version;         // the running program's semantic version
  std::string platform = platform_key();
  HttpsOptions manifest_options{};     // 1 MiB, 10 s to connect, 30 s in all
  HttpsOptions package_options{.ca_file = std::nullopt,
                               .connect_timeout = std::chrono::milliseconds(10'000),
                               .total_timeout = std::chrono::milliseconds(30 * 60'000),
                               .stall_timeout = std::chrono::seconds(60),
                               .max_bytes = std::uint64_t{512} << 20,
                               .user_agent = "vantrel"};
};

// An update on offer, as the manifest describes it.
struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::string body;                 // the release notes, possibly empty
  nlohmann::json raw_json;          // the manifest as received
  std::string url;                  // the package of this platform (https)
  std::string signature;            // its minisign signature (text or base64 of the text)
};

// Checks for, downloads, verifies and installs updates. Immutable after creation, so one
// updater may serve several threads; every operation blocks (call from a worker thread).
class Updater {
 public:
  // Fails when the public key cannot be read, the current version is not a semantic version or
  // no endpoint is given.
  static std::expected<Updater, std::string> create(UpdaterSettings settings);

  // Fetches the manifest from the first endpoint that answers and answers the update when its
  // version is newer than the current one, nothing when it is the same or older. Fails with a
  // text when no endpoint answers, the manifest is not JSON, its version is not a semantic
  // version, or a newer version has no https download with a signature for this platform.
  std::expected<std::optional<UpdateInfo>, std::string> check() const;

  // Downloads the package to a new temporary file in the folder of `installed`, verifies its
  // signature against the public key by reading that file back through the descriptor that wrote
  // it, gives it `installed`'s permission bits through the same descriptor, then renames the
  // name it created over `installed`. Nothing downloaded is run, and `installed` is untouched unless every step succeeded;
  // the temporary file is removed on failure. Temporary files left there by installs that were
  // cut short (the process ended) are removed first; one that a running install holds is kept.
  // `progress` sees the bytes as they arrive.
  std::expected<void, std::string> download_and_install(const UpdateInfo& update, const std::filesystem::path& installed,
                                                        const Progress& progress) const;

 private:
  Updater(UpdaterSettings settings, PublicKey key, SemVer current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}
  std::expected<std::optional<UpdateInfo>, std::string> read_manifest(const std::string& text) const;

  UpdaterSettings settings_;
  PublicKey key_;
  SemVer current_;
};

}  // namespace vantrel::updater
