#pragma once

// The inside of the gitignore matcher: one pattern line parsed and sorted into a kind that
// can be tested quickly. Only the matcher's own files include this.

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gitignore/gitignore_matcher.h"
#include "platform/gitignore/wildmatch.h"

namespace vantrel::gitignore {

enum class Kind : uint8_t {
  kNever,        // an empty pattern: git keeps it but it matches nothing
  kBaseLiteral,  // the last component equals `literal`
  kBaseSuffix,   // the last component ends with `literal`
  kBasePrefix,   // the last component starts with `literal`
  kBaseAll,      // any last component ("*")
  kBaseShape,    // the last component is, starts with or ends with a run of one-byte tokens
  kBaseGlob,     // the last component matches `glob`
  kPathLiteral,  // the whole relative path equals `literal`
  kPathGlob,     // the whole relative path matches `glob` after its `prefix_len` literal head
};

// Byte comparison for the short texts of names and patterns: a plain loop beats a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && same_bytes(s.data() + s.size() - tail.size(), tail.data(), tail.size());
}

inline bool starts_with(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && same_bytes(s.data(), head.data(), head.size());
}

// A set of bytes, for the one-byte tokens of a shape.
using ByteSet = std::array<uint64_t, 4>;

inline bool contains(const ByteSet& set, unsigned char b) { return (set[b >> 6] >> (b & 63)) & 1; }

// One accepted line. `matches` takes the whole relative path and its last component.
struct GitignoreBuilder::Pattern {
  PatternSource source;
  Kind kind = Kind::kNever;
  bool negative = false;
  bool dir_only = false;
  std::string literal;  // for the literal, suffix and prefix kinds, escapes resolved
  std::string glob;     // for the glob kinds: the glob text (for kPathGlob without a leading '/')
  size_t prefix_len = 0;
  // kBaseShape: one set per byte; the name is exactly these bytes, or starts or ends with them.
  enum class Anchor : uint8_t { kWhole, kStart, kEnd } anchor = Anchor::kWhole;
  std::vector<ByteSet> shape;
  // Glob kinds: quick rejections. A matching text ends with `tail` and contains `needle`.
  std::string tail;
  std::string needle;

  bool shape_matches(std::string_view base) const {
    if (base.size() < shape.size() || (anchor == Anchor::kWhole && base.size() != shape.size())) return false;
    const size_t at = anchor == Anchor::kEnd ? base.size() - shape.size() : 0;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (!contains(shape[i], static_cast<unsigned char>(base[at + i]))) return false;
    }
    return true;
  }

  bool passes_prefilter(std::string_view text) const {
    if (!tail.empty() && !ends_with(text, tail)) return false;
    return needle.empty() || ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  }

  bool matches(std::string_view path, std::string_view base) const {
    switch (kind) {
      case Kind::kNever:
        return false;
      case Kind::kBaseLiteral:
        return base.size() == literal.size() && same_bytes(base.data(), literal.data(), literal.size());
      case Kind::kBaseSuffix:
        return ends_with(base, literal);
      case Kind::kBasePrefix:
        return starts_with(base, literal);
      case Kind::kBaseAll:
        return true;
      case Kind::kBaseShape:
        return shape_matches(base);
      case Kind::kBaseGlob:
        return passes_prefilter(base) && wildmatch(glob, base);
      case Kind::kPathLiteral:
        return path.size() == literal.size() && same_bytes(path.data(), literal.data(), literal.size());
      case Kind::kPathGlob: {
        if (!passes_prefilter(path)) return false;
        if (prefix_len) {
          if (prefix_len > path.size() || !same_bytes(glob.data(), path.data(), prefix_len)) return false;
          if (prefix_len == glob.size() && prefix_len == path.size()) return true;
        }
        return wildmatch(std::string_view(glob).substr(prefix_len), path.substr(prefix_len));
      }
    }
    return false;
  }
};

// Parses one line the way git does (a NUL ends it; blank lines and `#` comments give
// nullopt; trailing spaces trimmed unless escaped; a leading `!` negates; a trailing `/`
// limits to folders) and sorts it into a kind. Fails with a description, naming `source` and
// `number` when given, for a pattern that can never match.
std::expected<std::optional<GitignoreBuilder::Pattern>, std::string> parse_pattern(
    std::string_view line, const std::optional<std::string>& source, uint32_t number);

}  // namespace vantrel::gitignore
