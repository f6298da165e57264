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
// into a kind at build time. Plain names and "*suffix" patterns (most lines of real
// .gitignore files) sit in buckets keyed by their last byte, so a lookup only looks at the
// few patterns whose last byte equals the last byte of the name. The rest are scanned from
// the last pattern down and the scan stops as soon as it cannot beat a bucket hit. Nothing
// allocates while matching.

namespace vantrel::gitignore {

namespace {

enum class Kind : uint8_t {
  kNever,        // an empty pattern: git keeps it but it matches nothing
  kBaseLiteral,  // the last component equals `literal`
  kBaseSuffix,   // the last component ends with `literal`
  kBasePrefix,   // the last component starts with `literal`
  kBaseAll,      // any last component ("*")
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

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && std::memcmp(s.data() + s.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool starts_with(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && std::memcmp(s.data(), head.data(), head.size()) == 0;
}

std::string describe_source(const std::optional<std::string>& file, uint32_t line) {
  if (!file) return "";
  return fmt::format(" at line {} of {}", line, *file);
}

}  // namespace

struct GitignoreBuilder::Pattern {
  PatternSource source;
  Kind kind = Kind::kNever;
  bool negative = false;
  bool dir_only = false;
  std::string literal;  // for the literal, suffix and prefix kinds, escapes resolved
  std::string glob;     // for the glob kinds: the glob text (for kPathGlob without a leading '/')
  size_t prefix_len = 0;

  bool matches(std::string_view path, std::string_view base) const {
    switch (kind) {
      case Kind::kNever:
        return false;
      case Kind::kBaseLiteral:
        return base.size() == literal.size() && std::memcmp(base.data(), literal.data(), literal.size()) == 0;
      case Kind::kBaseSuffix:
        return ends_with(base, literal);
      case Kind::kBasePrefix:
        return starts_with(base, literal);
      case Kind::kBaseAll:
        return true;
      case Kind::kBaseGlob:
        return wildmatch(glob, base);
      case Kind::kPathLiteral:
        return path.size() == literal.size() && std::memcmp(path.data(), literal.data(), literal.size()) == 0;
      case Kind::kPathGlob: {
        if (prefix_len) {
          if (prefix_len > path.size() || std::memcmp(glob.data(), path.data(), prefix_len) != 0) return false;
          if (prefix_len == glob.size() && prefix_len == path.size()) return true;
        }
        return wildmatch(std::string_view(glob).substr(prefix_len), path.substr(prefix_len));
      }
    }
    return false;
  }
};

struct GitignoreMatcher::Compiled {
  std::string root;
  std::vector<GitignoreBuilder::Pattern> patterns;
  // Literal and suffix patterns by the last byte of their literal, highest index first:
  // bucket b holds bucket_items[bucket_start[b] .. bucket_start[b + 1]).
  std::array<uint32_t, 257> bucket_start{};
  std::vector<uint32_t> bucket_items;
  // Every other pattern, highest index first.
  std::vector<uint32_t> others;
};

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
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.empty()) return Match::kNone;

  int64_t best = -1;
  const auto last = static_cast<unsigned char>(base.back());
  for (uint32_t k = c.bucket_start[last]; k < c.bucket_start[last + 1]; ++k) {
    const uint32_t idx = c.bucket_items[k];
    const auto& p = c.patterns[idx];
    if (p.dir_only && !is_dir) continue;
    if (p.matches(path, base)) {
      best = idx;
      break;
    }
  }
  for (const uint32_t idx : c.others) {
    if (static_cast<int64_t>(idx) < best) break;
    const auto& p = c.patterns[idx];
    if (p.dir_only && !is_dir) continue;
    if (p.matches(path, base)) {
      best = idx;
      break;
    }
  }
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
      p.kind = Kind::kBaseGlob;
      p.glob = std::string(body);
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
      p.kind = Kind::kPathGlob;
      p.glob = std::string(body);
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

  std::array<uint32_t, 256> counts{};
  for (const auto& p : c->patterns) {
    if (p.kind == Kind::kBaseLiteral || p.kind == Kind::kBaseSuffix) ++counts[static_cast<unsigned char>(p.literal.back())];
  }
  for (size_t b = 0; b < 256; ++b) c->bucket_start[b + 1] = c->bucket_start[b] + counts[b];
  c->bucket_items.resize(c->bucket_start[256]);
  std::array<uint32_t, 256> fill{};
  for (size_t i = c->patterns.size(); i-- > 0;) {
    const auto& p = c->patterns[i];
    if (p.kind == Kind::kBaseLiteral || p.kind == Kind::kBaseSuffix) {
      const auto b = static_cast<unsigned char>(p.literal.back());
      c->bucket_items[c->bucket_start[b] + fill[b]++] = static_cast<uint32_t>(i);
    } else if (p.kind != Kind::kNever) {
      c->others.push_back(static_cast<uint32_t>(i));
    }
  }
  GitignoreMatcher m;
  m.compiled_ = std::move(c);
  return m;
}

}  // namespace vantrel::gitignore
