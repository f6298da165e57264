#include "platform/gitignore/wildmatch.h"

#include <cstring>

// A port of git's wildmatch (wildmatch.c, with WM_PATHNAME set and no case folding), kept
// close to the original control flow so that its corner cases come out the same: a `[`
// that starts a class when the first member is `]`, a `-` that is literal at either end of
// a class, `**` that only crosses folders when it stands between slashes, and the early
// "abort" answers that keep `*` from backtracking exponentially. Unlike the original it
// works on explicit lengths instead of NUL-terminated strings, so the caller never copies.

namespace vantrel::gitignore {
namespace {

enum Result { kMatch = 0, kNoMatch = 1, kAbortAll = -1, kAbortToStarStar = -2 };

using uchar = unsigned char;

// The character classes as git's own ctype table defines them: ASCII only, locale-free.
bool is_space(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_lower(uchar c) { return c >= 'a' && c <= 'z'; }
bool is_upper(uchar c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(uchar c) { return c >= '0' && c <= '9'; }
bool is_alpha(uchar c) { return is_lower(c) || is_upper(c); }
bool is_alnum(uchar c) { return is_alpha(c) || is_digit(c); }
bool is_xdigit(uchar c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_print(uchar c) { return c >= 0x20 && c <= 0x7e; }
bool is_graph(uchar c) { return c > 0x20 && c <= 0x7e; }
bool is_punct(uchar c) { return is_graph(c) && !is_alnum(c); }
bool is_cntrl(uchar c) { return c < 0x20 || c == 0x7f; }
bool is_blank(uchar c) { return c == ' ' || c == '\t'; }

// Tests `c` against the class named by [s, s+n). Returns -1 for an unknown name.
int in_named_class(const uchar* s, size_t n, uchar c) {
  const auto is = [&](const char* name) { return std::strlen(name) == n && std::memcmp(s, name, n) == 0; };
  if (is("alnum")) return is_alnum(c);
  if (is("alpha")) return is_alpha(c);
  if (is("blank")) return is_blank(c);
  if (is("cntrl")) return is_cntrl(c);
  if (is("digit")) return is_digit(c);
  if (is("graph")) return is_graph(c);
  if (is("lower")) return is_lower(c);
  if (is("print")) return is_print(c);
  if (is("punct")) return is_punct(c);
  if (is("space")) return is_space(c);
  if (is("upper")) return is_upper(c);
  if (is("xdigit")) return is_xdigit(c);
  return -1;
}

struct Matcher {
  const uchar* pend;  // end of the pattern
  const uchar* tend;  // end of the text

  // The byte at `p`, or 0 past the end (neither side holds NUL bytes).
  uchar pat(const uchar* p) const { return p < pend ? *p : 0; }
  uchar txt(const uchar* t) const { return t < tend ? *t : 0; }
  const uchar* find_slash(const uchar* t) const {
    return t < tend ? static_cast<const uchar*>(std::memchr(t, '/', static_cast<size_t>(tend - t))) : nullptr;
  }

  int dowild(const uchar* p, const uchar* text) const {
    const uchar* const pattern = p;
    uchar p_ch;
    for (; (p_ch = pat(p)) != 0; text++, p++) {
      int matched, negated;
      bool match_slash;
      uchar t_ch, prev_ch;
      if ((t_ch = txt(text)) == 0 && p_ch != '*') return kAbortAll;
      switch (p_ch) {
        case '\\':
          // Literal match with the following byte; a backslash at the very end matches
          // nothing (the text still has a byte here).
          p_ch = pat(++p);
          [[fallthrough]];
        default:
          if (t_ch != p_ch) return kNoMatch;
          continue;
        case '?':
          if (t_ch == '/') return kNoMatch;
          continue;
        case '*':
          if (pat(++p) == '*') {
            const uchar* prev_p = p - 2;
            while (pat(++p) == '*') {
            }
            if ((prev_p < pattern || *prev_p == '/') &&
                (pat(p) == 0 || pat(p) == '/' || (pat(p) == '\\' && pat(p + 1) == '/'))) {
              // "**/" may match no folder at all: try the rest right here first, so that
              // "a/**/b" matches "a/b" as well as "a/x/y/b".
              if (pat(p) == '/' && dowild(p + 1, text) == kMatch) return kMatch;
              match_slash = true;
            } else {
              match_slash = false;  // a "**" elsewhere is just a "*"
            }
          } else {
            match_slash = false;
          }
          if (pat(p) == 0) {
            // A trailing "**" matches everything, a trailing "*" only what has no slash.
            if (!match_slash && find_slash(text)) return kNoMatch;
            return kMatch;
          } else if (!match_slash && pat(p) == '/') {
            // One star followed by a slash matches up to the next slash of the text.
            const uchar* slash = find_slash(text);
            if (!slash) return kNoMatch;
            text = slash;
            break;  // the slash is consumed by the loop
          }
          while (true) {
            if (t_ch == 0) break;
            // When the star is followed by a literal byte, skip ahead to where that byte
            // occurs; without "**" never look past a slash.
            if (!is_glob_special(static_cast<char>(pat(p)))) {
              p_ch = pat(p);
              while ((t_ch = txt(text)) != 0 && (match_slash || t_ch != '/')) {
                if (t_ch == p_ch) break;
                text++;
              }
              if (t_ch != p_ch) return kNoMatch;
            }
            if ((matched = dowild(p, text)) != kNoMatch) {
              if (!match_slash || matched != kAbortToStarStar) return matched;
            } else if (!match_slash && t_ch == '/') {
              return kAbortToStarStar;
            }
            t_ch = txt(++text);
          }
          return kAbortAll;
        case '[':
          p_ch = pat(++p);
          if (p_ch == '^') p_ch = '!';
          negated = p_ch == '!' ? 1 : 0;
          if (negated) p_ch = pat(++p);
          prev_ch = 0;
          matched = 0;
          do {
            if (!p_ch) return kAbortAll;
            if (p_ch == '\\') {
              p_ch = pat(++p);
              if (!p_ch) return kAbortAll;
              if (t_ch == p_ch) matched = 1;
            } else if (p_ch == '-' && prev_ch && pat(p + 1) && pat(p + 1) != ']') {
              p_ch = pat(++p);
              if (p_ch == '\\') {
                p_ch = pat(++p);
                if (!p_ch) return kAbortAll;
              }
              if (t_ch <= p_ch && t_ch >= prev_ch) matched = 1;
              p_ch = 0;  // a range cannot start another range
            } else if (p_ch == '[' && pat(p + 1) == ':') {
              const uchar* s;
              for (s = p += 2; (p_ch = pat(p)) != 0 && p_ch != ']'; p++) {
              }
              if (!p_ch) return kAbortAll;
              const long i = p - s - 1;
              if (i < 0 || p[-1] != ':') {
                // No ":]": the '[' is an ordinary member.
                p = s - 2;
                p_ch = '[';
                if (t_ch == p_ch) matched = 1;
                continue;
              }
              const int in = in_named_class(s, static_cast<size_t>(i), t_ch);
              if (in < 0) return kAbortAll;  // unknown class name
              if (in) matched = 1;
              p_ch = 0;
            } else if (t_ch == p_ch) {
              matched = 1;
            }
          } while (prev_ch = p_ch, (p_ch = pat(++p)) != ']');
          if (matched == negated || t_ch == '/') return kNoMatch;
          continue;
      }
    }
    return text < tend ? kNoMatch : kMatch;
  }
};

// Finds where the class that starts at pattern[i] == '[' ends, the way dowild reads it.
// Returns the index of the closing ']', or npos with `problem` set.
size_t scan_class(std::string_view pattern, size_t i, std::optional<std::string>& problem) {
  const auto at = [&](size_t k) -> char { return k < pattern.size() ? pattern[k] : '\0'; };
  size_t p = i + 1;
  char c = at(p);
  if (c == '!' || c == '^') c = at(++p);
  char prev = 0;
  do {
    if (!c) {
      problem = "unclosed character class '['";
      return std::string_view::npos;
    }
    if (c == '\\') {
      c = at(++p);
      if (!c) {
        problem = "unclosed character class '['";
        return std::string_view::npos;
      }
    } else if (c == '-' && prev && at(p + 1) && at(p + 1) != ']') {
      c = at(++p);
      if (c == '\\') {
        c = at(++p);
        if (!c) {
          problem = "unclosed character class '['";
          return std::string_view::npos;
        }
      }
      c = 0;
    } else if (c == '[' && at(p + 1) == ':') {
      size_t s = p += 2;
      while ((c = at(p)) != 0 && c != ']') p++;
      if (!c) {
        problem = "unclosed character class '['";
        return std::string_view::npos;
      }
      if (p < s + 1 || pattern[p - 1] != ':') {
        p = s - 2;
        c = '[';
        prev = c;
        c = at(++p);
        continue;  // mirrors dowild's `continue`, which re-tests the loop condition
      }
      const std::string_view name = pattern.substr(s, p - s - 1);
      if (in_named_class(reinterpret_cast<const uchar*>(name.data()), name.size(), 'a') < 0) {
        problem = "unknown character class [:" + std::string(name) + ":]";
        return std::string_view::npos;
      }
      c = 0;
    }
    prev = c;
    c = at(++p);
  } while (c != ']');
  return p;
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
  const auto* p = reinterpret_cast<const uchar*>(pattern.data());
  const auto* t = reinterpret_cast<const uchar*>(text.data());
  Matcher m{p + pattern.size(), t + text.size()};
  return m.dowild(p, t) == kMatch;
}

size_t glob_class_end(std::string_view pattern, size_t open) {
  std::optional<std::string> problem;
  return scan_class(pattern, open, problem);
}

std::optional<std::string> glob_problem(std::string_view pattern) {
  std::optional<std::string> problem;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 == pattern.size()) return "trailing backslash escapes nothing";
      ++i;
    } else if (c == '[') {
      const size_t end = scan_class(pattern, i, problem);
      if (end == std::string_view::npos) return problem;
      i = end;
    }
  }
  return std::nullopt;
}

}  // namespace vantrel::gitignore
