/*
 * Runs the updater against a local HTTPS server, from reading a manifest to replacing a program
 * file on disk. A test publishes a package, which yields its signature, then either offers both in
 * a manifest that check() turns into an UpdateInfo, or fills an UpdateInfo by hand and goes
 * straight to download_and_install(). The server is shared by the whole suite, so tests publish
 * under differing names, while the installed program lives in a folder that is new for each test.
 * Refusals are judged by their error text, and those of an install also by the program's bytes and
 * the names left beside it.
 */
#include "platform/updater/updater.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "support/file_text.h"
#include "support/update_server.h"

namespace vantrel::updater {
namespace {

using vantrel::testing::read_text;
using vantrel::testing::TempDir;
using vantrel::testing::UpdateServer;
using vantrel::testing::write_text;
namespace fs = std::filesystem;

// Holds one server for all tests and one installed program per test. GoogleTest builds a new
// fixture object for each test, so dir_ and installed_ start afresh while the static server_
// stays.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new UpdateServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running, so no test uses a server that did
    // not start.
    if (!server_->ok()) GTEST_SKIP() << server_->error();
    installed_ = dir_.write("bin/vantrel", "the installed program 0.1.6");
    ::chmod(installed_.c_str(), 0755);
  }

  // Manifest and package are fetched with separate options, so the test authority has to be set in
  // both. Tests that need another endpoint, cap or authority change the returned copy before they
  // call Updater::create().
  UpdaterSettings settings(const std::string& manifest) const {
    UpdaterSettings s;
    s.endpoints = {server_->url(manifest)};
    s.pubkey = server_->public_key_base64();
    s.current_version = "0.1.6";
    s.manifest_options.ca_file = server_->ca_file();
    s.package_options.ca_file = server_->ca_file();
    return s;
  }

  // A manifest offering `version` with the given download and signature.
  static std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    // The only platform entry is keyed by platform_key(), so the offer fits whatever machine runs
    // the tests.
    nlohmann::json m = {{"version", version},
                        {"notes", "Faster trees."},
                        {"pub_date", "2025-06-01T12:00:00Z"},
                        {"platforms", {{platform_key(), {{"url", url}, {"signature", signature}}}}}};
    return m.dump(2);
  }

  Updater make(const std::string& manifest_name) const {
    auto u = Updater::create(settings(manifest_name));
    EXPECT_TRUE(u) << (u ? "" : u.error());
    return std::move(*u);
  }

  // Everything in the program's folder: only the program itself is ever left there.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    // A directory iterator gives names in no fixed order: a test that expects more than one name
    // has to sort them first.
    for (const auto& e : fs::directory_iterator(fs::path(installed_).parent_path())) names.push_back(e.path().filename());
    return names;
  }

  static UpdateServer* server_;
  TempDir dir_;
  std::string installed_;
};

UpdateServer* UpdaterTest::server_ = nullptr;

TEST_F(UpdaterTest, NewerVersionIsDownloadedVerifiedAndInstalledInPlace) {
  const std::string package = std::string(300'000, 'x') + "new program 0.1.7";
  // Both signature forms must lead to the same install. The second round offers 0.1.7 again, which
  // still counts as newer because settings() fixes the current version at 0.1.6.
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain signature" : "prehashed signature");
    // The first round leaves the new package here, so the old content is put back; otherwise the
    // second round could pass without installing anything.
    write_text(installed_, "the installed program 0.1.6");
    const std::string sig = server_->publish("pkg", package, false, plain);
    ASSERT_FALSE(sig.empty());
    write_text(server_->www() / "newer.json", manifest("0.1.7", server_->url("pkg"), sig));
    auto found = make("newer.json").check();
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether there is an update. Hence the double dereference below.
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    const UpdateInfo& info = **found;
    EXPECT_EQ(info.version, "0.1.7");
    EXPECT_EQ(info.current_version, "0.1.6");
    EXPECT_EQ(info.body, "Faster trees.");
    EXPECT_EQ(info.date, "2025-06-01T12:00:00Z");
    EXPECT_EQ(info.raw_json["version"], "0.1.7");

    std::uint64_t last = 0;
    auto installed = make("newer.json").download_and_install(info, installed_, [&](std::uint64_t got, auto total) {
      // Counts may repeat but never fall, and the total is known at each call. Together with the
      // check of the last value after the install, this shows that progress ends at exactly the
      // package size.
      EXPECT_GE(got, last);
      EXPECT_EQ(total, package.size());
      last = got;
      return true;
    });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(last, package.size());
    EXPECT_EQ(read_text(installed_), package);
    struct stat st {};
    ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
    // SetUp() gave the old program mode 0755, and the file that replaces it must have it too. The
    // mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one would
    // fail the test.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(folder(), std::vector<std::string>{"vantrel"});
  }
}

TEST_F(UpdaterTest, LeftoversOfCutShortInstallsAreRemovedButNotARunningOne) {
  const fs::path folder_path = fs::path(installed_).parent_path();
  // Nobody holds a lock on this file, which is what tells it from the running download below.
  write_text(folder_path / ".vantrel.update-Ab12Cd", "half a package from a process that ended");
  // A running install (in another process, say) holds its file locked.
  const std::string running = (folder_path / ".vantrel.update-Zz9Yy8").string();
  write_text(running, "a download in progress");
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock() lock belongs to the open file description, not to the process. The updater opens
  // the file anew, so it meets this lock as it would one held by another process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Has the same ending as a leftover but not the ".vantrel.update-" start, so the cleanup must
  // leave it alone.
  write_text(folder_path / "notes.update-Ab12Cd", "not ours");

  UpdateInfo info;
  info.version = "0.1.7";
  info.url = server_->url("pkg-leftovers");
  info.signature = server_->publish("pkg-leftovers", "new program 0.1.7");
  // Only check() needs the manifest, so an install from a hand-made UpdateInfo works with an
  // endpoint that does not exist.
  auto done = make("unused").download_and_install(info, installed_, {});
  ::close(held);
  ASSERT_TRUE(done) << done.error();
  auto names = folder();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".vantrel.update-Zz9Yy8", "notes.update-Ab12Cd", "vantrel"}));
}

// The install checks, gives a mode to and renames the very file it downloaded: a file put in
// place of the download under its name, even one with the same signed bytes, is never installed.
TEST_F(UpdaterTest, AFilePutInPlaceOfTheDownloadIsNotInstalled) {
  const std::string package = "new program 0.1.7";
  UpdateInfo info;
  info.version = "0.1.7";
  info.url = server_->url("pkg-swapped");
  info.signature = server_->publish("pkg-swapped", package);
  const fs::path folder_path = fs::path(installed_).parent_path();
  bool swapped = false;
  auto done = make("unused").download_and_install(info, installed_, [&](std::uint64_t got, auto total) {
    // Waits until the whole package has arrived, so that the swapped file is not written to
    // afterwards. The flag keeps a repeated final call from swapping twice.
    if (swapped || !total || got != *total) return true;
    for (const auto& e : fs::directory_iterator(folder_path)) {
      // The end of the download's name is not known in advance, so it is found by its start.
      if (!e.path().filename().string().starts_with(".vantrel.update-")) continue;
      // Written under another name and then renamed over the download, which puts a different file
      // behind the same name. Writing to the download's path directly would only change the
      // content of the file already there.
      write_text(folder_path / "other", package);
      fs::rename(folder_path / "other", e.path());
      swapped = true;
    }
    return true;
  });
  // Without this the test could fail to swap anything and say nothing about the case.
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("another file was put in place of the download"), std::string::npos) << done.error();
  EXPECT_EQ(read_text(installed_), "the installed program 0.1.6");
  EXPECT_EQ(folder(), std::vector<std::string>{"vantrel"});
}

TEST_F(UpdaterTest, SignatureMayTravelAsBase64OfTheMinisigText) {
  const std::string sig = server_->publish("pkg-b64", "new program");
  std::string b64;
  {
    // The text is encoded in a folder of its own, which goes away at the end of this block.
    TempDir t;
    write_text(t.path() / "s", sig);
    // The option -w0 turns off line wrapping, so the signature is one unbroken base64 line in the
    // manifest.
    FILE* p = ::popen(("base64 -w0 " + (t.path() / "s").string()).c_str(), "r");
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) b64.append(buf, n);
    ::pclose(p);
  }
  write_text(server_->www() / "b64.json", manifest("1.0.0", server_->url("pkg-b64"), b64));
  auto found = make("b64.json").check();
  ASSERT_TRUE(found && found->has_value());
  ASSERT_TRUE(make("b64.json").download_and_install(**found, installed_, {}));
  EXPECT_EQ(read_text(installed_), "new program");
}

TEST_F(UpdaterTest, SameOrOlderVersionIsNoUpdate) {
  const std::string sig = server_->publish("pkg-old", "old");
  // "0.1.6-rc.2" is a pre-release and so comes before 0.1.6, and "v0.1.6" equals it because the
  // leading v does not count.
  for (const char* version : {"0.1.6", "0.1.5", "0.1.6-rc.2", "v0.1.6", "0.0.9"}) {
    write_text(server_->www() / "old.json", manifest(version, server_->url("pkg-old"), sig));
    auto found = make("old.json").check();
    // Having no update is a success with an empty value, not an error.
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
}

TEST_F(UpdaterTest, BadManifestsAreRefusedWithAClearText) {
  // A genuine signature, so that the cases using it are refused for the one thing their name says.
  const std::string sig = server_->publish("pkg-m", "m");
  const struct {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"not JSON", "<html>404</html>", "is not a JSON object"},
      {"JSON but not an object", "[1, 2]", "is not a JSON object"},
      {"no version", R"({"notes": "x"})", "has no \"version\""},
      {"version not semver", manifest("0.2", server_->url("pkg-m"), sig), "\"0.2\" is not a semantic version"},
      {"http download", manifest("0.1.7", "http://127.0.0.1:1/pkg-m", sig), "is not https"},
      {"file download", manifest("0.1.7", "file:///etc/passwd", sig), "is not https"},
      {"no entry for this platform", R"({"version": "0.1.7", "platforms": {"windows-x86_64": {}}})",
       "offers no download for the platform"},
      {"no signature", manifest("0.1.7", server_->url("pkg-m"), ""), "needs a \"url\" and a \"signature\""},
      // Half a megabyte of nesting beside a valid offer: refused before it becomes a value.
      {"nested 200000 levels",
       manifest("0.1.7", server_->url("pkg-m"), sig).insert(1, "\"x\": " + std::string(200000, '[') +
                                                                std::string(200000, ']') + ","),
       "is nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    write_text(server_->www() / "bad.json", c.body);
    auto found = make("bad.json").check();
    ASSERT_FALSE(found) << c.name;
    EXPECT_NE(found.error().find(c.error), std::string::npos) << c.name << ": " << found.error();
  }
}

TEST_F(UpdaterTest, ManifestTransportIsHttpsOnlyTrustedAndCapped) {
  // Two MiB of spaces before an empty object is still valid JSON, so the cap is what has to refuse
  // it and not the parser.
  write_text(server_->www() / "big.json", std::string(2u << 20, ' ') + "{}");
  // A valid manifest on the plain server too: following a redirect there would succeed.
  write_text(server_->www() / "latest.json", R"({"version": "0.1.6"})");
  // The redirect case starts at an https address, so it passes the check that stops the plain http
  // endpoint and has to fail during the request. The unknown authority case asks for the oversized
  // file but expects "request to", not "larger than": the connection must fail before the body
  // matters.
  const struct {
    const char* name;
    std::string endpoint;
    bool trust_test_ca;
    const char* error;
  } cases[] = {
      {"plain http endpoint", server_->http_url("latest.json"), true, "only https"},
      {"redirect to http", server_->url("redirect?to=" + server_->http_url("latest.json")), true, "request to"},
      {"unknown certificate authority", server_->url("big.json"), false, "request to"},
      {"manifest above the cap", server_->url("big.json"), true, "larger than"},
      {"missing manifest", server_->url("absent.json"), true, "HTTP status 404"},
  };
  for (const auto& c : cases) {
    auto s = settings("unused");
    s.endpoints = {c.endpoint};
    if (!c.trust_test_ca) s.manifest_options.ca_file.reset();
    auto found = Updater::create(s)->check();
    ASSERT_FALSE(found) << c.name;
    EXPECT_NE(found.error().find(c.error), std::string::npos) << c.name << ": " << found.error();
  }
}

TEST_F(UpdaterTest, BadPackagesAreRefusedAndTheProgramStaysAsItWas) {
  const std::string good_sig = server_->publish("pkg-good", "genuine new program");
  const std::string stranger_sig = server_->publish("pkg-stranger", "stranger's program", /*other_key=*/true);
  const std::string tampered_sig = server_->publish("pkg-tampered", "genuine new program");
  // Replaces the served bytes after signing, so the signature still belongs to the old content.
  write_text(server_->www() / "pkg-tampered", "genuine new program, changed after signing");
  std::string bad_comment = server_->publish("pkg-comment", "genuine new program", false, false, "version 0.1.7");
  // The new text has the same 13 characters in length and the package is untouched. Only the
  // second minisign signature, which covers the trusted comment, can notice the change.
  bad_comment.replace(bad_comment.find("version 0.1.7"), 13, "version 9.9.9");
  const std::string big_sig = server_->publish("pkg-big", std::string(200'000, 'b'));

  // The stranger's package appears twice: with its own signature the key is wrong, while with
  // good_sig the key is right and the content is wrong. The two must give different errors.
  const struct {
    const char* name;
    std::string url;
    std::string signature;
    const char* error;
  } cases[] = {
      {"signature of other content", server_->url("pkg-tampered"), tampered_sig, "does not match its content"},
      {"signed by another key", server_->url("pkg-stranger"), stranger_sig, "signed by another key"},
      {"signature of another file", server_->url("pkg-stranger"), good_sig, "does not match its content"},
      {"trusted comment changed", server_->url("pkg-comment"), bad_comment, "trusted comment"},
      {"garbage signature", server_->url("pkg-good"), "not a signature", "not a minisign signature"},
      {"truncated download", server_->url("truncated/pkg-big"), big_sig, "truncated"},
      {"missing package", server_->url("pkg-absent"), good_sig, "HTTP status 404"},
      {"http package", server_->http_url("pkg-good"), good_sig, "not https"},
      {"redirect to http", server_->url("redirect?to=" + server_->http_url("pkg-good")), good_sig, "request to"},
  };
  // One updater serves all cases in turn, so a refused install must not disturb the next one.
  const auto updater = make("unused");
  for (const auto& c : cases) {
    UpdateInfo info;
    info.version = "0.1.7";
    info.url = c.url;
    info.signature = c.signature;
    auto done = updater.download_and_install(info, installed_, {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
    EXPECT_EQ(read_text(installed_), "the installed program 0.1.6") << c.name;
    // A refused download must not leave its partial file behind either.
    EXPECT_EQ(folder(), std::vector<std::string>{"vantrel"}) << c.name;
  }
}

TEST_F(UpdaterTest, PackageAboveItsCapIsRefused) {
  const std::string sig = server_->publish("pkg-huge", std::string(100'000, 'h'));
  auto s = settings("unused");
  // Half the size of the package, whose signature is genuine, so size is the only ground for
  // refusal.
  s.package_options.max_bytes = 50'000;
  UpdateInfo info;
  info.url = server_->url("pkg-huge");
  info.signature = sig;
  auto done = Updater::create(s)->download_and_install(info, installed_, {});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("larger than"), std::string::npos) << done.error();
  EXPECT_EQ(read_text(installed_), "the installed program 0.1.6");
  EXPECT_EQ(folder(), std::vector<std::string>{"vantrel"});
}

TEST_F(UpdaterTest, ASymlinkedProgramIsReplacedAtItsTarget) {
  const std::string sig = server_->publish("pkg-link", "linked new program");
  // The link lies outside the program's folder, so the install has to follow it to find where the
  // real file is.
  const fs::path link = dir_.path() / "vantrel-link";
  fs::create_symlink(installed_, link);
  UpdateInfo info;
  info.url = server_->url("pkg-link");
  info.signature = sig;
  ASSERT_TRUE(make("unused").download_and_install(info, link, {}));
  // A rename onto the link's own path would have replaced the link with a regular file and left
  // the old program where it was.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(installed_), "linked new program");
}

// Needs no server, so it stands outside the fixture and runs even where those tests are skipped.
TEST(UpdaterCreate, RefusesABadKeyOrVersion) {
  UpdaterSettings s;
  s.endpoints = {"https://example.invalid/latest.json"};
  s.current_version = "0.1.6";
  s.pubkey = "not a key";
  EXPECT_FALSE(Updater::create(s));
  s.pubkey = "RWQ1Q239u6B/h328qyTqz8rn7P3ARToiY5kTuhgcIsjEvI4beYs45ufJ";
  // The same settings with a well-formed key are accepted, which shows that the key caused the
  // refusal before and the version causes the one after.
  EXPECT_TRUE(Updater::create(s));
  s.current_version = "0.1";
  EXPECT_FALSE(Updater::create(s));
}

}  // namespace
}  // namespace vantrel::updater
