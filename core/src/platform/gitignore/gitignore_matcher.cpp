#include "platform/gitignore/gitignore_matcher.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/fs/read_file.h"
#include "platform/gitignore/gitignore_pattern.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"

// Speed: the folder walk asks about every entry of the tree, so every pattern is sorted
// into a kind at build time (plain name, "*suffix", "prefix*", a run of one-byte tokens such
// as "*.py[cod]", whole-path literal, glob), and filed under a byte it fixes: the last byte
// of the path (which is also the last byte of the name), the first byte of the name, or the
// first byte of the path. A lookup then only visits the few patterns filed under the bytes of
// the asked path, plus the rare patterns that fix no byte ("*", "a*b*"). Globs keep a literal
// tail and a literal run for quick rejection before the glob matcher runs. Nothing
// allocates while matching.

namespace vantrel::gitignore {

namespace {

// Which byte of the asked path a pattern can be looked up by: a pattern that can only match
// paths whose last byte (which is also the last byte of the name), first byte of the name, or
// first byte of the whole path is a known value sits in the bucket of that value.
enum Table : uint8_t { kLastByte, kNameFirstByte, kPathFirstByte, kTableCount, kUnkeyed = kTableCount };

// What a lookup reads of a pattern, packed so that the common kinds (names, suffixes,
// prefixes, whole-path literals) are answered without touching the pattern itself.
struct Entry {
  const char* literal;  // points into the pattern's `literal`
  uint32_t index;       // the pattern's line order
  uint16_t literal_len;
  Kind kind;
  bool dir_only;

  bool matches(const GitignoreBuilder::Pattern& p, std::string_view path, std::string_view base) const {
    switch (kind) {
      case Kind::kBaseLiteral:
        return base.size() == literal_len && same_bytes(base.data(), literal, literal_len);
      case Kind::kBaseSuffix:
        return base.size() >= literal_len && same_bytes(base.data() + base.size() - literal_len, literal, literal_len);
      case Kind::kBasePrefix:
        return base.size() >= literal_len && same_bytes(base.data(), literal, literal_len);
      case Kind::kPathLiteral:
        return path.size() == literal_len && same_bytes(path.data(), literal, literal_len);
      default:
        return p.matches(path, base);
    }
  }
};

// Entries grouped by one byte: bucket b holds items[start[b] .. start[b + 1]), the highest
// index (the last line) first.
struct ByteBuckets {
  std::array<uint32_t, 257> start{};
  std::vector<Entry> items;
};

}  // namespace

struct GitignoreMatcher::Compiled {
  std::string root;
  std::vector<GitignoreBuilder::Pattern> patterns;
  std::array<ByteBuckets, kTableCount> tables;
  std::vector<Entry> others;  // patterns no table can key, highest index first
};

namespace {

// The table and byte under which a pattern can be found, or kUnkeyed.
std::pair<Table, unsigned char> lookup_key(const GitignoreBuilder::Pattern& p) {
  using Anchor = GitignoreBuilder::Pattern::Anchor;
  const auto byte = [](char c) { return static_cast<unsigned char>(c); };
  const auto single_byte = [](const ByteSet& set) -> int {
    int found = -1;
    for (int b = 0; b < 256; ++b) {
      if (contains(set, static_cast<unsigned char>(b))) {
        if (found >= 0) return -1;
        found = b;
      }
    }
    return found;
  };
  switch (p.kind) {
    case Kind::kBaseLiteral:
    case Kind::kBaseSuffix:
    case Kind::kPathLiteral:
      if (!p.literal.empty()) return {kLastByte, byte(p.literal.back())};
      break;
    case Kind::kBasePrefix:
      return {kNameFirstByte, byte(p.literal.front())};
    case Kind::kBaseShape:
      if (p.anchor != Anchor::kStart) {
        if (const int b = single_byte(p.shape.back()); b >= 0) return {kLastByte, static_cast<unsigned char>(b)};
      }
      if (p.anchor != Anchor::kEnd) {
        if (const int b = single_byte(p.shape.front()); b >= 0) return {kNameFirstByte, static_cast<unsigned char>(b)};
      }
      break;
    case Kind::kBaseGlob:
      if (!p.tail.empty()) return {kLastByte, byte(p.tail.back())};
      if (!is_glob_special(p.glob.front())) return {kNameFirstByte, byte(p.glob.front())};
      break;
    case Kind::kPathGlob:
      if (!p.tail.empty()) return {kLastByte, byte(p.tail.back())};
      if (p.prefix_len > 0) return {kPathFirstByte, byte(p.glob.front())};
      break;
    default:
      break;
  }
  return {kUnkeyed, 0};
}

}  // namespace

GitignoreMatcher::GitignoreMatcher() = default;

size_t GitignoreMatcher::pattern_count() const { return compiled_ ? compiled_->patterns.size() : 0; }

const std::string& GitignoreMatcher::root() const {
  static const std::string kEmpty;
  return compiled_ ? compiled_->root : kEmpty;
}

Match GitignoreMatcher::matched(std::string_view relative_path, bool is_dir) const {
  return matched_by(relative_path, is_dir, nullptr);
}

Match GitignoreMatcher::matched_by(std::string_view path, bool is_dir, const PatternSource** decided) const {
  if (decided) *decided = nullptr;
  if (!compiled_ || path.empty()) return Match::kNone;
  const Compiled& c = *compiled_;
  size_t base_start = path.size();
  while (base_start > 0 && path[base_start - 1] != '/') --base_start;  // names are short
  const std::string_view base = path.substr(base_start);
  if (base.empty()) return Match::kNone;

  // Each list is ordered from the last line down, so the first hit in a list is that list's
  // best, and a list is left as soon as it reaches lines older than the best hit so far.
  int64_t best = -1;
  const auto scan = [&](const Entry* it, const Entry* end) {
    for (; it != end; ++it) {
      if (static_cast<int64_t>(it->index) < best) return;
      if (it->dir_only && !is_dir) continue;
      if (it->matches(c.patterns[it->index], path, base)) {
        best = it->index;
        return;
      }
    }
  };
  const unsigned char keys[kTableCount] = {static_cast<unsigned char>(base.back()),
                                           static_cast<unsigned char>(base.front()),
                                           static_cast<unsigned char>(path.front())};
  for (size_t t = 0; t < kTableCount; ++t) {
    const ByteBuckets& table = c.tables[t];
    if (table.items.empty()) continue;
    const Entry* items = table.items.data();
    scan(items + table.start[keys[t]], items + table.start[keys[t] + 1]);
  }
  scan(c.others.data(), c.others.data() + c.others.size());
  if (best < 0) return Match::kNone;
  const auto& p = c.patterns[static_cast<size_t>(best)];
  if (decided) *decided = &p.source;
  return p.negative ? Match::kWhitelist : Match::kIgnore;
}

GitignoreBuilder::GitignoreBuilder(std::string root) : root_(std::move(root)) {}
GitignoreBuilder::~GitignoreBuilder() = default;
GitignoreBuilder::GitignoreBuilder(GitignoreBuilder&&) noexcept = default;
GitignoreBuilder& GitignoreBuilder::operator=(GitignoreBuilder&&) noexcept = default;

std::optional<std::string> GitignoreBuilder::add_file(const std::string& path) {
  // Only a regular file is ever opened for reading: a FIFO named like the file is not opened
  // at all, so its writer stays blocked and this call never waits on it.
  auto read = fs::read_regular_file(path);
  if (!read) {
    const fs::ReadError& error = read.error();
    const bool other_kind = error.failure == fs::ReadFailure::kNotRegular && error.error_number != EISDIR;
    return fmt::format("failed to read {}: {}", path, other_kind ? "not a regular file" : error.describe());
  }
  const std::string& bytes = *read;

  std::string_view rest = bytes;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::vector<std::string> problems;
  const std::optional<std::string> source = path;
  uint32_t number = 0;
  while (!rest.empty()) {
    ++number;
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!text::is_valid_utf8(line)) {
      problems.push_back(fmt::format("line {} of {} is not valid UTF-8; it and the lines after it are not used",
                                     number, path));
      break;
    }
    if (auto added = add_numbered_line(source, number, line); !added) problems.push_back(added.error());
  }
  if (problems.empty()) return std::nullopt;
  // One problem a line. A problem quotes the file's path and the line's pattern, either of
  // which can hold a line feed or an escape sequence: their control characters are escaped, as
  // log lines escape them, so that the lines stay one per problem and print inertly.
  std::string joined;
  for (const auto& p : problems) {
    if (!joined.empty()) joined += '\n';
    joined += text::has_controls(p) ? text::escape_controls(p) : p;
  }
  return joined;
}

std::expected<void, std::string> GitignoreBuilder::add_line(std::optional<std::string> source, std::string_view line) {
  return add_numbered_line(source, 0, line);
}

std::expected<void, std::string> GitignoreBuilder::add_numbered_line(const std::optional<std::string>& source,
                                                                     uint32_t number, std::string_view line) {
  auto parsed = parse_pattern(line, source, number);
  if (!parsed) return std::unexpected(parsed.error());
  if (*parsed) patterns_.push_back(std::move(**parsed));
  return {};
}

std::expected<GitignoreMatcher, std::string> GitignoreBuilder::build() const {
  auto c = std::make_shared<GitignoreMatcher::Compiled>();
  c->root = root_;
  c->patterns = patterns_;
  if (c->patterns.size() > UINT32_MAX) return std::unexpected("too many patterns");

  const auto entry = [&](size_t i) {
    const auto& p = c->patterns[i];
    const bool inline_literal = p.literal.size() <= UINT16_MAX;
    return Entry{p.literal.data(), static_cast<uint32_t>(i), static_cast<uint16_t>(inline_literal ? p.literal.size() : 0),
                 inline_literal ? p.kind : Kind::kNever /* not inline: ask the pattern */, p.dir_only};
  };
  std::vector<std::pair<Table, unsigned char>> keys;
  keys.reserve(c->patterns.size());
  for (const auto& p : c->patterns) keys.push_back(lookup_key(p));
  for (size_t t = 0; t < kTableCount; ++t) {
    ByteBuckets& table = c->tables[t];
    std::array<uint32_t, 256> counts{};
    for (const auto& [tb, byte] : keys) {
      if (tb == t) ++counts[byte];
    }
    for (size_t b = 0; b < 256; ++b) table.start[b + 1] = table.start[b] + counts[b];
    table.items.resize(table.start[256]);
    std::array<uint32_t, 256> fill{};
    for (size_t i = keys.size(); i-- > 0;) {
      if (keys[i].first != t) continue;
      const unsigned char b = keys[i].second;
      table.items[table.start[b] + fill[b]++] = entry(i);
    }
  }
  for (size_t i = keys.size(); i-- > 0;) {
    if (keys[i].first == kUnkeyed && c->patterns[i].kind != Kind::kNever) c->others.push_back(entry(i));
  }
  GitignoreMatcher m;
  m.compiled_ = std::move(c);
  return m;
}

}  // namespace vantrel::gitignore
