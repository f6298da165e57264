/*
 * Checks how version strings are parsed and ordered: each accepted string goes through
 * parse_semver() and its value on to compare(), while malformed strings must come back as an
 * error.
 */
#include "platform/updater/semver.h"

#include <gtest/gtest.h>

namespace vantrel::updater {
namespace {

TEST(SemVer, OrdersBySemverPrecedence) {
  const std::vector<std::string> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.2.0",      "1.10.0",       "2.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      auto a = parse_semver(ascending[i]);
      auto b = parse_semver(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      // The list is in ascending order, so comparing the indices gives the expected result: i = 4
      // and j = 5 want "1.0.0-beta.2" below "1.0.0-beta.11", which a comparison as text would get
      // the wrong way round.
      EXPECT_EQ(compare(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, AgainstTheRunningVersion) {
  const auto current = *parse_semver("0.1.6");
  const struct {
    const char* offered;
    std::strong_ordering expected;
  } cases[] = {
      {"0.1.7", std::strong_ordering::greater}, {"0.2.0", std::strong_ordering::greater},
      {"v0.1.7", std::strong_ordering::greater}, {"0.1.6", std::strong_ordering::equal},
      {"0.1.6+build.9", std::strong_ordering::equal}, {"0.1.6-rc.1", std::strong_ordering::less},
      {"0.1.5", std::strong_ordering::less},    {"0.0.99", std::strong_ordering::less},
      {"0.1.10", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.offered);
    ASSERT_TRUE(v) << c.offered;
    EXPECT_EQ(compare(*v, current), c.expected) << c.offered;
  }
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // Each string breaks one rule, such as a leading zero in "01.2.3" or an empty identifier in
  // "1.2.3-a..b". The major number 18446744073709551616 is 2^64, one more than 64 bits can hold.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.3 ", " 1.2.3", "a.b.c", "1.2.3-é", "18446744073709551616.0.0", "latest"}) {
    auto v = parse_semver(bad);
    EXPECT_FALSE(v) << '"' << bad << '"';
    if (!v) {
      EXPECT_NE(v.error().find("is not a semantic version"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vantrel::updater
