#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater/updater.h"
#include "shell/shell.h"

namespace vantrel::shell {

// What a test build may set in place of the context's update settings. A release program passes
// nothing: the context's endpoint and public key and the system's certificate authorities.
struct UpdaterFacilityOptions {
  std::vector<std::string> endpoints;           // replaces the context's endpoints when not empty
  std::optional<std::string> pubkey;            // replaces the context's public key
  std::optional<std::filesystem::path> ca_file;  // a CA bundle trusted instead of the system's
  std::optional<std::string> current_version;   // replaces the context's version
  // The program file that an update replaces; by default this program as it was started.
  std::optional<std::filesystem::path> installed;
};

// The update facility. Every call runs on a worker thread of its own and answers from there.
//   "check" {} -> null when the manifest offers nothing newer than the running version, or
//     {"rid", "currentVersion", "version", "date", "body", "rawJson"} for an update, kept under
//     its resource id until it has been installed;
//   "download_and_install" {"onEvent": channel id, "rid"} -> null once the verified package has
//     replaced the program; the channel receives {"event": "Started", "data": {"contentLength"}},
//     {"event": "Progress", "data": {"chunkLength"}} (at most about ten a second) and
//     {"event": "Finished"}. One install runs at a time.
// Failures reject with a text; a failed install leaves the program file as it was.
class UpdaterFacility final : public Facility {
 public:
  explicit UpdaterFacility(UpdaterFacilityOptions options = {});
  std::string name() const override { return "updater"; }
  void init(Application& app) override;
  void handle(Application& app, FacilityCall call) override;

 private:
  struct Shared {
    std::mutex mutex;
    std::map<std::uint32_t, updater::UpdateInfo> updates;  // guarded by mutex
    std::uint32_t next_rid = 1;                            // guarded by mutex
    std::atomic<bool> installing{false};
  };

  UpdaterFacilityOptions options_;
  std::shared_ptr<const updater::Updater> updater_;  // null when the settings are unusable
  std::string unusable_;                             // why, when updater_ is null
  std::filesystem::path installed_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vantrel::shell
