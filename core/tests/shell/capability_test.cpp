/*
 * Builds the permissions of one window from a list of capabilities and asks which commands they
 * grant. The first two tests use the capabilities declared in the application context, so an edit
 * to that file can make them fail; the last uses a small list of its own to separate the window
 * rule from the local-content rule.
 */
#include "shell/capability.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace vantrel::shell {
namespace {

// The capabilities as the application context declares them (the build generates the compiled
// record from the same file).
std::vector<Capability> context_capabilities() {
  // Read from the source tree when the test runs; if the file can't be opened, the parse throws.
  std::ifstream in(VANTREL_SOURCE_DIR "/core/src/app/context.json");
  const auto config = nlohmann::json::parse(in);
  std::vector<Capability> out;
  for (const auto& c : config["security"]["capabilities"]) {
    out.push_back({c["identifier"], c["description"], c["windows"], c["local"], c["permissions"]});
  }
  return out;
}

TEST(CapabilityTest, EveryFacilityCallOfThePageIsGrantedToTheMainWindow) {
  const Permissions permissions(context_capabilities(), "main");
  EXPECT_EQ(permissions.capability_name(), "main-capability");
  for (const char* command :
       {"plugin:store|load", "plugin:store|get", "plugin:store|set", "plugin:dialog|open", "plugin:dialog|confirm",
        "plugin:dialog|message", "plugin:event|listen", "plugin:event|unlisten", "plugin:app|version",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
        "plugin:opener|open_url"}) {
    EXPECT_TRUE(permissions.allows(command)) << command;
  }
  // Asks for a permission by its own identifier, where allows() takes a command name.
  EXPECT_TRUE(permissions.has("opener:allow-default-urls"));
}

TEST(CapabilityTest, CallsNoPermissionGrantsAreRefused) {
  const Permissions permissions(context_capabilities(), "main");
  // Grants are per command: process|restart and app|version are granted above, yet process|kill
  // and app|name are not. A name lacking its prefix or its command part matches nothing.
  for (const char* command :
       {"plugin:fs|write_file", "plugin:fs|remove", "plugin:shell|execute", "plugin:process|kill", "plugin:app|name",
        "plugin:store", "plugin:store|", "store|load", "plugin:opener|open_path", "get_application_settings"}) {
    EXPECT_FALSE(permissions.allows(command)) << command;
  }
}

TEST(CapabilityTest, CapabilitiesApplyOnlyToTheirWindowsAndToLocalContent) {
  const std::vector<Capability> caps = {
      {"remote", "", {"*"}, false, {"core:app:allow-version"}},
      {"other", "", {"settings"}, true, {"store:default"}},
  };
  // Each capability fails "main" for a different reason: the first matches every window but is not
  // for local content, the second is local but names only "settings".
  const Permissions main(caps, "main");
  EXPECT_FALSE(main.allows("plugin:app|version"));
  EXPECT_FALSE(main.allows("plugin:store|load"));
  EXPECT_TRUE(Permissions(caps, "settings").allows("plugin:store|load"));
}

}  // namespace
}  // namespace vantrel::shell
