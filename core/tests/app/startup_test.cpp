// The fatal paths of start-up: each ends the process with a message on standard error and
// exit status 101, without showing a window.
#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// No page assets are set here, only the name of a start page. The last test depends on that:
// index.html is looked up as /index.html and not found.
vantrel::shell::AppContext small_context() {
  vantrel::shell::AppContext c;
  c.product_name = "Vantrel";
  c.identifier = "com.vantrel.app";
  c.package_name = "vantrel";
  c.windows.push_back({"main", "index.html", "Vantrel", 1200, 800, true});
  return c;
}

TEST(StartupDeathTest, AContextBuilderThatThrowsExitsWith101) {
  // The threadsafe style runs the test binary again for the child process, so the child does not
  // inherit a lock held by some other thread of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(vantrel_lib::run_with([]() -> vantrel::shell::AppContext { throw std::runtime_error("no assets"); }),
              ::testing::ExitedWithCode(101),
              "thread 'app-context' failed: no assets\nthe application context failed during its creation");
}

TEST(StartupDeathTest, AShellThatCannotOpenTheDisplayExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment is changed inside the statement, so only the child loses its display and the
  // parent's DISPLAY is still there for the next test.
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        vantrel_lib::run_with(small_context);
      },
      ::testing::ExitedWithCode(101), "error while running the application: cannot open the display");
}

TEST(StartupDeathTest, AContextWithoutItsStartPageExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  EXPECT_EXIT(vantrel_lib::run_with(small_context), ::testing::ExitedWithCode(101),
              "error while running the application: the start page /index.html is not among the page assets");
}

}  // namespace
