#include "platform/updater/https_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/update_server.h"

namespace vantrel::updater {
namespace {

using namespace std::chrono_literals;

// A server that never answers: transfers to it can only end by a timeout.
TEST(HttpsClient, APeerThatNeverAnswersEndsInATimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // the kernel completes the connection; nobody speaks
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/latest.json";

  HttpsOptions options;
  options.total_timeout = 300ms;
  auto got = https_get(url, options);
  ::close(listener);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("request to " + url), std::string::npos) << got.error();
  EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
}

// A download that stops moving is abandoned after the stall time, well before the total one.
TEST(HttpsClient, ADownloadThatStallsIsAbandoned) {
  testing::UpdateServer server;
  if (!server.ok()) GTEST_SKIP() << server.error();
  testing::write_text(server.www() / "pkg", std::string(100'000, 'p'));
  testing::TempDir dir;
  HttpsOptions options;
  options.ca_file = server.ca_file();
  options.stall_timeout = 1s;
  options.total_timeout = 60s;
  const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  auto got = https_download(server.url("stall/pkg"), out, options, {});
  ::close(out);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("too slow"), std::string::npos) << got.error();
}

// The trusted authorities are read through the path boundary before anything is sent: a
// bundle that is missing, a folder or a FIFO (whose open would wait for a writer) fails the
// transfer at once with its name and the reason.
TEST(HttpsClient, ACertificateBundleThatCannotBeReadFailsTheTransfer) {
  testing::TempDir dir;
  const std::string fifo = dir / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, reason;
  } cases[] = {
      {dir / "missing.pem", "No such file or directory"},
      {dir.mkdir("folder.pem"), "Is a directory"},
      {fifo, "Invalid argument"},
  };
  for (const auto& c : cases) {
    HttpsOptions options;
    options.ca_file = c.path;
    auto got = https_get("https://127.0.0.1:9/latest.json", options);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), "cannot read the certificate authorities in " + c.path + ": " + c.reason);
  }
}

}  // namespace
}  // namespace vantrel::updater
