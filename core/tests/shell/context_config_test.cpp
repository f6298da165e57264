// The application context's declared values that other parts rely on: the page's policy, the
// capability, the window and the updater key's form.
#include <gtest/gtest.h>

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

nlohmann::json context_config() {
  std::ifstream in(VANTREL_SOURCE_DIR "/core/src/app/context.json");
  return nlohmann::json::parse(in);
}

TEST(ContextConfigTest, PolicyHasTheTwelveDirectivesInOrder) {
  const auto config = context_config();
  std::vector<std::string> names;
  for (const auto& d : config["security"]["csp"]) names.push_back(d[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "connect-src",
                                             "object-src", "frame-src", "child-src", "form-action", "base-uri",
                                             "frame-ancestors", "upgrade-insecure-requests"}));
}

TEST(ContextConfigTest, WindowVersionAndUpdater) {
  const auto c = context_config();
  EXPECT_EQ(c["version"], "0.1.6");
  EXPECT_EQ(c["identifier"], "com.vantrel.app");
  ASSERT_EQ(c["windows"].size(), 1u);
  EXPECT_EQ(c["windows"][0]["label"], "main");
  EXPECT_EQ(c["windows"][0]["title"], "Vantrel");
  EXPECT_EQ(c["windows"][0]["width"], 1200);
  EXPECT_EQ(c["windows"][0]["height"], 800);
  ASSERT_EQ(c["updater"]["endpoints"].size(), 1u);
  const std::string endpoint = c["updater"]["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://") && endpoint.ends_with("/latest.json")) << endpoint;

  // The key: base64 (152 characters) of a minisign public key file, whose key line is the
  // base64 of "Ed" + an 8-byte key id + a 32-byte Ed25519 key.
  const std::string pubkey = c["updater"]["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  gsize length = 0;
  guchar* decoded = g_base64_decode(pubkey.c_str(), &length);
  const std::string file(reinterpret_cast<char*>(decoded), length);
  g_free(decoded);
  ASSERT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  guchar* key = g_base64_decode(key_line.c_str(), &length);
  EXPECT_EQ(length, 42u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 2), "Ed");
  g_free(key);
}

}  // namespace
