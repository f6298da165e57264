#include "platform/gitignore/gitignore_matcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/gitignore/wildmatch.h"
#include "platform/text/utf8.h"

// How a line becomes a pattern follows git's dir.c (add_patterns_from_buffer,
// trim_trailing_spaces, parse_path_pattern, match_basename, match_pathname):
//   - a pattern without a '/' (a trailing one aside) is matched against the last component
//     of the path only; any other pattern against the whole relative path, with a leading
//     '/' removed;
//   - for a whole-path pattern git first compares the literal head (up to the first `*?[\`)
//     and then globs the rest on its own, so the rest counts as the start of a pattern when
//     deciding whether a "**" stands at the start; we do the same to give the same answers.
//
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

// True when `s` holds no unescaped `*`, `?` or `[` (a trailing backslash has been rejected).
bool is_literal(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (is_glob_special(s[i])) {
      return false;
    }
  }
  return true;
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

// Git's trim_trailing_spaces: drops the run of trailing spaces (not tabs) unless the first
// of them is escaped by a backslash; a line ending in a lone backslash is left as it is.
std::string_view trim_trailing_spaces(std::string_view s) {
  size_t last_space = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case ' ':
        if (last_space == std::string_view::npos) last_space = i;
        break;
      case '\\':
        ++i;
        if (i == s.size()) return s;
        [[fallthrough]];
      default:
        last_space = std::string_view::npos;
    }
  }
  return last_space == std::string_view::npos ? s : s.substr(0, last_space);
}

// Length of the head of `s` before the first glob special byte (git's simple_length).
size_t literal_head(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !is_glob_special(s[i])) ++i;
  return i;
}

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

bool contains(const ByteSet& set, unsigned char b) { return (set[b >> 6] >> (b & 63)) & 1; }

ByteSet single(unsigned char b) {
  ByteSet s{};
  s[b >> 6] |= uint64_t{1} << (b & 63);
  return s;
}

// One token of a glob: a star run, or one byte out of a set.
struct Token {
  bool star = false;
  bool literal = false;  // the set holds exactly `byte`
  unsigned char byte = 0;
  ByteSet set{};
};

// Splits a well-formed glob into tokens. With `with_sets`, a class becomes the set of bytes it
// matches, found by asking the glob matcher itself about every byte, so the set is exact by
// construction; without, classes are left empty (only the literal tokens are wanted).
std::vector<Token> tokenize(std::string_view glob, bool with_sets) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < glob.size(); ++i) {
    Token t;
    const char c = glob[i];
    if (c == '*') {
      while (i + 1 < glob.size() && glob[i + 1] == '*') ++i;
      t.star = true;
    } else if (c == '?') {
      t.set = ByteSet{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
      t.set['/' >> 6] &= ~(uint64_t{1} << ('/' & 63));
      t.set[0] &= ~uint64_t{1};
    } else if (c == '[') {
      const size_t end = glob_class_end(glob, i);
      const std::string_view cls = glob.substr(i, end - i + 1);
      for (int b = 1; with_sets && b < 256; ++b) {
        const char ch = static_cast<char>(b);
        if (wildmatch(cls, std::string_view(&ch, 1))) t.set[b >> 6] |= uint64_t{1} << (b & 63);
      }
      i = end;
    } else {
      if (c == '\\') ++i;
      t.literal = true;
      t.byte = static_cast<unsigned char>(glob[i]);
      t.set = single(t.byte);
    }
    tokens.push_back(t);
  }
  return tokens;
}

std::string describe_source(const std::optional<std::string>& file, uint32_t line) {
  if (!file) return "";
  return fmt::format(" at line {} of {}", line, *file);
}

}  // namespace

namespace {
void classify_glob(GitignoreBuilder::Pattern& p, std::string_view body, bool base);
}  // namespace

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

struct GitignoreMatcher::Compiled {
  std::string root;
  std::vector<GitignoreBuilder::Pattern> patterns;
  std::array<ByteBuckets, kTableCount> tables;
  std::vector<Entry> others;  // patterns no table can key, highest index first
};

namespace {

// Sorts a glob that is not a plain name, suffix or prefix. A name pattern made of one-byte
// tokens with at most a star run at one end becomes a shape ("*.py[cod]", "[Mm]akefile",
// "?.txt"); everything else stays a glob with its literal tail and longest literal run kept
// for quick rejection. Runs never include a '/': "**/" may match without its slash.
void classify_glob(GitignoreBuilder::Pattern& p, std::string_view body, bool base) {
  const std::vector<Token> tokens = tokenize(body, base);
  if (base) {
    const bool lead = !tokens.empty() && tokens.front().star;
    const bool trail = tokens.size() > 1 && tokens.back().star;
    const size_t stars = static_cast<size_t>(std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.star; }));
    if (stars == static_cast<size_t>(lead) + static_cast<size_t>(trail) && !(lead && trail)) {
      p.kind = Kind::kBaseShape;
      p.anchor = lead ? GitignoreBuilder::Pattern::Anchor::kEnd
                      : trail ? GitignoreBuilder::Pattern::Anchor::kStart : GitignoreBuilder::Pattern::Anchor::kWhole;
      for (const auto& t : tokens) {
        if (!t.star) p.shape.push_back(t.set);
      }
      return;
    }
  }
  p.kind = base ? Kind::kBaseGlob : Kind::kPathGlob;
  p.glob = std::string(body);
  std::string run;
  for (const auto& t : tokens) {
    if (t.literal && t.byte != '/') {
      run.push_back(static_cast<char>(t.byte));
      continue;
    }
    if (run.size() > p.needle.size()) p.needle = run;
    run.clear();
  }
  if (run.size() > p.needle.size()) p.needle = run;
  p.tail = run;
  if (p.needle == p.tail || p.needle.size() < 2) p.needle.clear();
}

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
  // O_NONBLOCK keeps a FIFO named like the file from blocking the open; anything that is
  // not a regular file is refused before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fmt::format("failed to read {}: {}", path, std::strerror(errno));
  std::string bytes;
  std::optional<std::string> read_error;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    read_error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    read_error = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    read_error = "not a regular file";
  } else {
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    while (true) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        bytes.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        read_error = std::strerror(errno);
        break;
      }
    }
  }
  ::close(fd);
  if (read_error) return fmt::format("failed to read {}: {}", path, *read_error);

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
  std::string joined;
  for (const auto& p : problems) {
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  return joined;
}

std::expected<void, std::string> GitignoreBuilder::add_line(std::optional<std::string> source, std::string_view line) {
  return add_numbered_line(source, 0, line);
}

std::expected<void, std::string> GitignoreBuilder::add_numbered_line(const std::optional<std::string>& source,
                                                                     uint32_t number, std::string_view line) {
  // Git reads a line as a C string, so a NUL byte ends it.
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (line.empty() || line.front() == '#') return {};
  line = trim_trailing_spaces(line);
  if (line.empty()) return {};

  Pattern p;
  p.source = PatternSource{std::string(line), source, number};
  std::string_view body = line;
  if (body.front() == '!') {
    p.negative = true;
    body.remove_prefix(1);
  }
  if (!body.empty() && body.back() == '/') {
    p.dir_only = true;
    body.remove_suffix(1);
  }
  if (auto problem = glob_problem(body)) {
    return std::unexpected(
        fmt::format("invalid pattern \"{}\"{}: {}", p.source.original, describe_source(source, number), *problem));
  }

  if (body.empty()) {
    p.kind = Kind::kNever;
  } else if (body.find('/') == std::string_view::npos) {
    // Matched against the last component only, which never holds a '/': every run of stars
    // is a plain "*" there.
    const size_t lead = body.find_first_not_of('*');
    size_t trail = body.size();
    while (trail > 0 && body[trail - 1] == '*' && !(trail >= 2 && body[trail - 2] == '\\')) --trail;
    if (is_literal(body)) {
      p.kind = Kind::kBaseLiteral;
      p.literal = unescape(body);
    } else if (lead == std::string_view::npos) {
      p.kind = Kind::kBaseAll;
    } else if (lead > 0 && is_literal(body.substr(lead))) {
      p.kind = Kind::kBaseSuffix;
      p.literal = unescape(body.substr(lead));
    } else if (trail < body.size() && is_literal(body.substr(0, trail))) {
      p.kind = Kind::kBasePrefix;
      p.literal = unescape(body.substr(0, trail));
    } else {
      classify_glob(p, body, /*base=*/true);
    }
  } else {
    // The literal head is measured before the leading '/' is removed, as git does.
    const size_t head = literal_head(body);
    const bool anchored = body.front() == '/';
    if (anchored) body.remove_prefix(1);
    if (is_literal(body)) {
      p.kind = Kind::kPathLiteral;
      p.literal = unescape(body);
    } else {
      classify_glob(p, body, /*base=*/false);
      p.prefix_len = head - (anchored ? 1 : 0);
    }
  }
  patterns_.push_back(std::move(p));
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
