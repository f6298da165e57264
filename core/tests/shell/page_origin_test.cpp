#include "shell/page_origin.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(PageOrigin, OnlyTheApplicationsOwnPageIsIt) {
  const std::optional<std::string> none;
  const std::optional<std::string> dev = "http://localhost:1420";
  const struct {
    const char* uri;
    bool embedded;  // with no development server
    bool dev;       // with the development server
  } cases[] = {
      {"vantrel://localhost/", true, true},
      {"vantrel://localhost/index.html", true, true},
      {"vantrel://localhost/assets/x.js?v=1#top", true, true},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1420/src/main.tsx", false, true},
      // The page never shows a blank document: a window on about:blank would have no page.
      {"about:blank", false, false},
      {"about:srcdoc", false, false},
      {"", false, false},
      {"vantrel://localhost", false, false},
      {"vantrel://localhost.example/", false, false},
      {"vantrel://localhost:80/", false, false},
      {"vantrel://other/", false, false},
      {"http://localhost:14200/", false, false},
      {"https://localhost:1420/", false, false},
      {"data:text/html,<p>", false, false},
      {"file:///etc/passwd", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_application_page(c.uri, none), c.embedded) << c.uri;
    EXPECT_EQ(is_application_page(c.uri, dev), c.dev) << c.uri;
  }
}

}  // namespace
}  // namespace vantrel::shell
