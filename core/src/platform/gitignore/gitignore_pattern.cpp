#include "platform/gitignore/gitignore_pattern.h"

#include <algorithm>

#include <fmt/format.h>

// How a line becomes a pattern follows git's dir.c (add_patterns_from_buffer,
// trim_trailing_spaces, parse_path_pattern, match_basename, match_pathname):
//   - a pattern without a '/' (a trailing one aside) is matched against the last component
//     of the path only; any other pattern against the whole relative path, with a leading
//     '/' removed;
//   - for a whole-path pattern git first compares the literal head (up to the first `*?[\`)
//     and then globs the rest on its own, so the rest counts as the start of a pattern when
//     deciding whether a "**" stands at the start; we do the same to give the same answers.

namespace vantrel::gitignore {

namespace {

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

}  // namespace

std::expected<std::optional<GitignoreBuilder::Pattern>, std::string> parse_pattern(
    std::string_view line, const std::optional<std::string>& source, uint32_t number) {
  // Git reads a line as a C string, so a NUL byte ends it.
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (line.empty() || line.front() == '#') return std::nullopt;
  line = trim_trailing_spaces(line);
  if (line.empty()) return std::nullopt;

  GitignoreBuilder::Pattern p;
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
  return p;
}

}  // namespace vantrel::gitignore
