#include "platform/text/quoted_path.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include "platform/text/utf8.h"

namespace vantrel::text {
namespace {

// Non-ASCII printability comes from the Unicode general category (via PCRE2's tables).
bool is_printable_non_ascii(char32_t cp) {
  static pcre2_code* const pattern = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    static constexpr char kPattern[] = "^[\\p{C}\\p{Z}]$";
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                         &error, &offset, nullptr);
  }();
  std::string encoded;
  append_utf8(encoded, cp);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern, nullptr);
  const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(encoded.data()), encoded.size(), 0, 0, match,
                             nullptr);
  pcre2_match_data_free(match);
  return rc < 0;
}

bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

// Appends the escape of `cp` when it is a control character; false for any other character.
bool append_control_escape(std::string& out, char32_t cp) {
  switch (cp) {
    case '\0': out += "\\0"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    default:
      if (!is_control(cp)) return false;
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
      return true;
  }
}

// Appends `s` to `out` a character at a time: `escape(cp)` appends the escaped form of a
// character and answers true, or answers false to have it copied as it is; bytes that are not
// valid UTF-8 are written as \xHH.
template <class Escape>
void append_escaped(std::string& out, std::string_view s, Escape escape) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t bad = 0;
    const int len = decode_utf8(s, i, cp, bad);
    if (len == 0) {
      for (size_t k = 0; k < bad; ++k) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
      i += bad;
      continue;
    }
    if (!escape(cp)) out.append(s.data() + i, len);
    i += len;
  }
}

}  // namespace

bool has_controls(std::string_view text) {
  bool non_ascii = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte >= 0x80) {
      non_ascii = true;
      // The C1 controls U+0080 to U+009F are C2 80 to C2 9F.
      if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
  }
  return non_ascii && !is_valid_utf8(text);
}

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  append_escaped(out, s, [&out](char32_t cp) { return append_control_escape(out, cp); });
  return out;
}

std::string quote_path(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  append_escaped(out, s, [&out](char32_t cp) {
    switch (cp) {
      case '"': out += "\\\""; return true;
      case '\'': out += "\\'"; return true;
      case '\\': out += "\\\\"; return true;
      default:
        if (append_control_escape(out, cp)) return true;
        if (cp < 0x80 || is_printable_non_ascii(cp)) return false;
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        return true;
    }
  });
  out.push_back('"');
  return out;
}

}  // namespace vantrel::text
