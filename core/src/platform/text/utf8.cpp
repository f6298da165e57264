/*
 * Decodes, checks, encodes and repairs UTF-8. Both the check and the repair walk the text with
 * decode_utf8, so they agree on what is ill-formed. The decoder reports how many bytes to skip,
 * which lets the repair resume right after them.
 */
#include "platform/text/utf8.h"

namespace vantrel::text {

// `pos` must be below s.size(), as the first byte is read unchecked. `cp` is left unset on
// failure.
int decode_utf8(std::string_view s, size_t pos, char32_t& cp, size_t& invalid_len) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    invalid_len = 1;
    return 0;
  }
  // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
  // E2 82 AC starts with 2, then becomes 0x82, then 0x20AC.
  char32_t value = b0 & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) {
    if (pos + i >= s.size()) {
      invalid_len = i;
      return 0;
    }
    const unsigned char b = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The offending byte is not counted, since it may start a character: E2 82 41 gives 2, and
      // 41 is decoded next as "A".
      invalid_len = i;
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      unsigned long long word;
      __builtin_memcpy(&word, s.data() + i, 8);
      // A set high bit marks a non-ASCII byte; the code below steps to it one byte at a time.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The fast path can end exactly at n, where s[i] must not be read.
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    size_t bad;
    const int len = decode_utf8(s, i, cp, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Does not check `cp`: a surrogate such as U+D800 becomes ED A0 80, which is_valid_utf8 rejects.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t bad = 0;
    const int len = decode_utf8(s, i, cp, bad);
    if (len > 0) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // `bad` is at least 1, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

}  // namespace vantrel::text
