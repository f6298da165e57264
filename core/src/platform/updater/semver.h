#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::updater {

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH with an optional prerelease; build
// metadata is accepted and ignored, as is one leading "v".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
};

// Parses `text`. Fails with a text naming the input when it is not a semantic version ("1.2",
// "01.2.3", "1.2.3-", "1.2.3-01", numbers beyond 64 bits, stray characters).
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence order of semver.org §11: numeric core, then a version with a prerelease is lower
// than the same version without; prerelease identifiers compare numerically when both are
// numeric, a numeric one below an alphanumeric one, else by ASCII; a shorter equal prefix is lower.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace vantrel::updater
