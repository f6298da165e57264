#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/tokenizer/rank_table.h"

namespace vantrel::tokenizer {

// Splits text into the pieces of the o200k_base pre-tokenisation pattern:
//
//   [^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?
//  |[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?
//  |\p{N}{1,3}
//  | ?[^\s\p{L}\p{N}]+[\r\n/]*
//  |\s*[\r\n]+
//  |\s+(?!\S)
//  |\s+
//
// with the matches a backtracking engine finds (leftmost-first alternation, greedy quantifiers),
// \s being the Unicode White_Space property and the categories those of the table (Unicode
// 16.0 for o200k_base). A hand-written scanner instead of a regex engine: every alternative is
// decided by one forward walk over runs of a class, which makes the split linear in the text
// and several times faster than a JIT-compiled regex. The differential tests hold it equal to
// the reference encoder.
//
// REQUIRES: `text` is valid UTF-8 (the scanner does not check it) and holds no special token
// (the caller splits those off first; the pattern never sees across them).
class Pretokenizer {
 public:
  Pretokenizer(const RankTable& table, std::string_view text)
      : table_(table),
        s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()) {}

  // The next piece as [begin, end) byte offsets; false at the end of the text.
  bool next(std::size_t& begin, std::size_t& end) {
    if (pos_ >= n_) return false;
    begin = pos_;
    end = pos_ = piece_end(pos_);
    return true;
  }

 private:
  using C = format::CharClass;
  static constexpr std::uint8_t kLetterish = C::kUpperish | C::kLowerish;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Class of the code point at `i` (< n_) and its length in bytes.
  std::uint8_t class_at(std::size_t i, std::size_t& len) const {
    const unsigned char b = s_[i];
    if (b < 0x80) {
      len = 1;
      return table_.char_class(b);
    }
    char32_t cp;
    if (b < 0xE0) {
      cp = (static_cast<char32_t>(b & 0x1F) << 6) | (s_[i + 1] & 0x3F);
      len = 2;
    } else if (b < 0xF0) {
      cp = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(s_[i + 1] & 0x3F) << 6) |
           (s_[i + 2] & 0x3F);
      len = 3;
    } else {
      cp = (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(s_[i + 1] & 0x3F) << 12) |
           (static_cast<char32_t>(s_[i + 2] & 0x3F) << 6) | (s_[i + 3] & 0x3F);
      len = 4;
    }
    return table_.char_class(cp);
  }

  // [^\r\n\p{L}\p{N}]: the optional first character of the two letter alternatives.
  static bool is_prefix(std::uint8_t c) { return !(c & (C::kLetter | C::kNumber | C::kLineBreak)); }
  // [^\s\p{L}\p{N}]
  static bool is_other(std::uint8_t c) { return !(c & (C::kSpace | C::kLetter | C::kNumber)); }

  // End of a run of characters having some bit of `mask`, starting at `i`.
  std::size_t run_end(std::size_t i, std::uint8_t mask) const {
    std::size_t len;
    while (i < n_ && (class_at(i, len) & mask)) i += len;
    return i;
  }

  // (?i:'s|'t|'re|'ve|'m|'ll|'d)? at `i`: the end of the contraction, or `i`.
  std::size_t contraction_end(std::size_t i) const {
    if (i + 1 >= n_ || s_[i] != '\'') return i;
    const unsigned char a = s_[i + 1] | 0x20;  // ASCII lower case; other bytes never match below
    switch (a) {
      case 's':
      case 't':
      case 'm':
      case 'd':
        return i + 2;
      case 'r':
      case 'v':
        return (i + 2 < n_ && (s_[i + 2] | 0x20) == 'e') ? i + 3 : i;
      case 'l':
        return (i + 2 < n_ && (s_[i + 2] | 0x20) == 'l') ? i + 3 : i;
      default:
        // U+017F LATIN SMALL LETTER LONG S folds to 's'.
        if (s_[i + 1] == 0xC5 && i + 2 < n_ && s_[i + 2] == 0xBF) return i + 3;
        return i;
    }
  }

  // The two letter alternatives with their letter part starting at `s`:
  //   first:  U* W+ C?  (kNone when it does not match)
  //   second: U+ W* C?  (kNone when it does not match)
  // where U = [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}] and W = [\p{Ll}\p{Lm}\p{Lo}\p{M}]. For the first,
  // U* gives back characters until W+ can start: W+ starts at the end of the U run if the
  // character there is in W, otherwise at the last character of the run that is in W (and then
  // takes only it, as the next one is not in W).
  void letters(std::size_t s, std::size_t& first, std::size_t& second) const {
    std::size_t j = s, len = 0, last_w_end = kNone;
    std::uint8_t c = 0;
    bool more = false;
    while (j < n_) {
      c = class_at(j, len);
      if (!(c & C::kUpperish)) {
        more = true;
        break;
      }
      j += len;
      if (c & C::kLowerish) last_w_end = j;
    }
    std::size_t w_end = j;
    if (more && (c & C::kLowerish)) w_end = run_end(j + len, C::kLowerish);
    if (w_end > j) {
      first = second = contraction_end(w_end);
      return;
    }
    first = last_w_end == kNone ? kNone : contraction_end(last_w_end);
    second = j > s ? contraction_end(j) : kNone;
  }

  std::size_t piece_end(std::size_t p) const {
    std::size_t l0;
    const std::uint8_t c0 = class_at(p, l0);

    // The two letter alternatives, each tried with the optional prefix first.
    if ((c0 & kLetterish) || is_prefix(c0)) {
      std::size_t with_first = kNone, with_second = kNone;
      if (is_prefix(c0) && p + l0 < n_) {
        letters(p + l0, with_first, with_second);
        if (with_first != kNone) return with_first;
      }
      if (c0 & kLetterish) {
        std::size_t first, second;
        letters(p, first, second);
        if (first != kNone) return first;
        if (with_second != kNone) return with_second;
        if (second != kNone) return second;
      } else if (with_second != kNone) {
        return with_second;
      }
    }

    // \p{N}{1,3}
    if (c0 & C::kNumber) {
      std::size_t e = p + l0, len;
      for (int k = 1; k < 3 && e < n_ && (class_at(e, len) & C::kNumber); ++k) e += len;
      return e;
    }

    //  ?[^\s\p{L}\p{N}]+[\r\n/]*
    std::size_t s = kNone;
    if (s_[p] == ' ') {
      std::size_t l1;
      if (p + 1 < n_ && is_other(class_at(p + 1, l1))) s = p + 1;
    } else if (is_other(c0)) {
      s = p;
    }
    if (s != kNone) {
      std::size_t e = s, len;
      while (e < n_ && is_other(class_at(e, len))) e += len;
      while (e < n_ && (s_[e] == '\r' || s_[e] == '\n' || s_[e] == '/')) ++e;
      return e;
    }

    // Whitespace: \s*[\r\n]+ ends after the run's last CR or LF; otherwise \s+(?!\S) takes the
    // run up to the end of the text, or all but its last character when something follows;
    // a single space before something else is \s+.
    std::size_t j = p, len = 0, last_break_end = kNone;
    while (j < n_) {
      const std::uint8_t c = class_at(j, len);
      if (!(c & C::kSpace)) break;
      j += len;
      if (c & C::kLineBreak) last_break_end = j;
    }
    if (last_break_end != kNone) return last_break_end;
    if (j == n_) return j;
    const std::size_t last_start = j - last_len(j);
    return last_start > p ? last_start : j;
  }

  // Length of the UTF-8 character that ends at `j`.
  std::size_t last_len(std::size_t j) const {
    std::size_t k = j - 1;
    while ((s_[k] & 0xC0) == 0x80) --k;
    return j - k;
  }

  const RankTable& table_;
  const unsigned char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

}  // namespace vantrel::tokenizer
