/*
 * Exercises the limits on what the page may open or reach on disk, then a whole update against a
 * local server. The update test publishes a signed package and a manifest, checks for the update,
 * and installs it by the resource id that the check returned. Updater replies arrive through a
 * future while the test thread keeps running the main context, since queued progress jobs need
 * that thread.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/facilities/fs_facility.h"
#include "shell/facilities/opener_facility.h"
#include "shell/facilities/updater_facility.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/update_server.h"

namespace vantrel::shell {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::UpdateServer;
using testing::write_text;

TEST(OpenerFacility, OpensOnlyHttpHttpsMailtoAndTel) {
  // The scheme is matched without regard to case.
  for (const char* ok : {"https://vantrel.app/docs", "http://example.com", "HTTPS://Example.com/a?b=c#d",
                         "mailto:team@example.com", "tel:+15551234"}) {
    EXPECT_TRUE(allowed_url(ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "vantrel://localhost/index.html",
                          "data:text/html,hi", "smb://host/share", "ftp://example.com", "https://", "https:///path",
                          "/relative", "example.com", "https://a.com/ x", "https://a.com/\nx", "", "-https://x"}) {
    auto r = allowed_url(bad);
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_NE(r.error().find("refused to open"), std::string::npos) << r.error();
    }
  }
}

TEST(FsFacility, StaysInsideTheDataFolder) {
  TempDir root;
  root.write("data/settings.dat", "x");
  root.write("outside.txt", "secret");
  // The link's own path lies inside the data folder but its target does not, so comparing path
  // text alone would accept "escape".
  std::filesystem::create_symlink(root / "outside.txt", root.path() / "data" / "escape");
  const auto data = root.path() / "data";
  EXPECT_TRUE(path_inside(data, "settings.dat"));
  EXPECT_TRUE(path_inside(data, "."));
  // A path need not exist to be accepted.
  EXPECT_TRUE(path_inside(data, "missing/file"));
  // In "a/../../outside.txt" the first ".." cancels "a" and the second leaves the folder. The
  // explicit length 14 keeps the NUL and the "x" in the string; without it the string would end at
  // "settings.dat", which is accepted.
  const std::vector<std::string> refused = {"../outside.txt", "/etc/passwd", "a/../../outside.txt", "escape",
                                            std::string("settings.dat\0x", 14)};  // cut at the NUL: settings.dat
  for (const std::string& bad : refused) {
    EXPECT_FALSE(path_inside(data, bad)) << bad;
  }
}

// Runs queued main-thread jobs (progress messages) until `done` is ready.
template <typename T>
T wait_pumping(std::future<T>& done) {
  // Waits at most 5 ms at a time and then drains the default main context without blocking.
  // Calling get() straight away would block this thread and leave the queued jobs waiting.
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Jobs queued just before the result became ready still run here, so none are left over for the
  // next call.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return done.get();
}

commands::CommandAnswer call(UpdaterFacility& facility, Application& app, const std::string& cmd, nlohmann::json args) {
  // Shared ownership lets the reply be copied and still fulfil the one promise. A second reply
  // would throw, because a promise takes its value once.
  auto promise = std::make_shared<std::promise<commands::CommandAnswer>>();
  auto future = promise->get_future();
  facility.handle(app, {cmd, std::move(args), [promise](commands::CommandAnswer a) { promise->set_value(std::move(a)); }});
  return wait_pumping(future);
}

TEST(UpdaterFacility, ChecksThenInstallsByResourceId) {
  UpdateServer server;
  // Without a working server there is nothing to test against, so the test is skipped rather than
  // failed.
  if (!server.ok()) GTEST_SKIP() << server.error();
  TempDir dir;
  const std::string installed = dir.write("vantrel", "old program");
  const std::string sig = server.publish("pkg", "new program");
  const nlohmann::json manifest = {
      {"version", "0.2.0"},
      {"notes", ""},
      {"pub_date", "2025-06-01T12:00:00Z"},
      {"platforms", {{updater::platform_key(), {{"url", server.url("pkg")}, {"signature", sig}}}}}};
  write_text(server.www() / "latest.json", manifest.dump());

  // The current version, 0.1.6, is lower than the manifest's 0.2.0, so the check has an update to
  // offer; "installed" is the file that the install replaces.
  UpdaterFacility facility({.endpoints = {server.url("latest.json")},
                            .pubkey = server.public_key(),
                            .ca_file = server.ca_file(),
                            .current_version = "0.1.6",
                            .installed = installed});
  Application app;
  facility.init(app);

  auto checked = call(facility, app, "check", nlohmann::json::object());
  ASSERT_TRUE(checked.ok) << checked.json;
  const auto update = nlohmann::json::parse(checked.json);
  EXPECT_EQ(update["version"], "0.2.0");
  EXPECT_EQ(update["currentVersion"], "0.1.6");
  EXPECT_EQ(update["date"], "2025-06-01T12:00:00Z");
  EXPECT_EQ(update["body"], "");
  // The page also gets the manifest whole, beside the fields picked out of it.
  EXPECT_EQ(update["rawJson"], manifest);
  ASSERT_TRUE(update["rid"].is_number_unsigned());

  // An id that no check handed out must fail before the installed file is touched.
  auto unknown = call(facility, app, "download_and_install", {{"onEvent", 7}, {"rid", 999}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(read_text(installed), "old program");

  auto done = call(facility, app, "download_and_install", {{"onEvent", 7}, {"rid", update["rid"]}});
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(done.json, "null");
  EXPECT_EQ(read_text(installed), "new program");
  // An installed update's resource id is spent.
  auto again = call(facility, app, "download_and_install", {{"onEvent", 7}, {"rid", update["rid"]}});
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.json.find("no update with the resource id"), std::string::npos) << again.json;

  // The offered version now equals the current one, so the check succeeds with null. The manifest
  // needs no platforms entry for that answer.
  write_text(server.www() / "latest.json", R"({"version": "0.1.6"})");
  auto none = call(facility, app, "check", nlohmann::json::object());
  ASSERT_TRUE(none.ok) << none.json;
  EXPECT_EQ(none.json, "null");

  // An unreadable manifest is an error, kept distinct from the null that means no update.
  write_text(server.www() / "latest.json", "not json");
  auto bad = call(facility, app, "check", nlohmann::json::object());
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("not a JSON object"), std::string::npos) << bad.json;
}

}  // namespace
}  // namespace vantrel::shell
