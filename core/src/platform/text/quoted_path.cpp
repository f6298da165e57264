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

void append_invalid_bytes(std::string& out, std::string_view bytes) {
  for (unsigned char byte : bytes) out += fmt::format("\\x{:02X}", byte);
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
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t bad = 0;
    const int len = decode_utf8(s, i, cp, bad);
    if (len == 0) {
      append_invalid_bytes(out, s.substr(i, bad));
      i += bad;
      continue;
    }
    if (!append_control_escape(out, cp)) out.append(s.data() + i, len);
    i += len;
  }
  return out;
}

std::string quote_path(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t bad = 0;
    const int len = decode_utf8(s, i, cp, bad);
    if (len == 0) {
      append_invalid_bytes(out, s.substr(i, bad));
      i += bad;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (append_control_escape(out, cp)) break;
        if (cp >= 0x80 && !is_printable_non_ascii(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          out.append(s.data() + i, len);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace vantrel::text
