/*
 * Turns version text into a SemVer and orders two of them. Parsing narrows one view of the text
 * step by step: a leading "v", the build part, then the prerelease, until only the three core
 * numbers remain. Comparing relies on what parsing ensured: a numeric identifier has no leading
 * zero.
 */
#include "platform/updater/semver.h"

#include <fmt/format.h>

#include <charconv>

namespace vantrel::updater {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A lone "0" passes while "01" does not. A value above 18446744073709551615 makes from_chars
// report an error, so it is refused rather than wrapped.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty parts are kept: "a..b" gives three parts and an empty text gives one empty part, which is
// how "1.2.3-" and "1.2.3+" come to be refused. The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const auto fail = [&] { return std::unexpected(fmt::format("\"{}\" is not a semantic version", text)); };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);
  // The build part is cut first because it may hold hyphens: in "1.2.3+a-b" the search for '-'
  // below would otherwise find a prerelease.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split_dots(rest.substr(plus + 1))) {
      if (!identifier_chars(id)) return fail();
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  const auto core = split_dots(rest);
  SemVer v;
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return fail();
  }
  if (has_pre) {
    for (auto id : split_dots(pre)) {
      if (!identifier_chars(id)) return fail();
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return fail();
      v.prerelease.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // false orders before true, so 1.0.0-rc.1 comes out less than 1.0.0, and two releases come out
    // equal.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    // Digits are compared as text, so their count has no limit: for "2" and "10" the sizes 1 and 2
    // already give less.
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace vantrel::updater
