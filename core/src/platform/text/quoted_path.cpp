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

}  // namespace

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
      for (size_t k = 0; k < bad; ++k) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
      i += bad;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && !is_printable_non_ascii(cp))) {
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
