/*
 * Walks raw bytes with one index and a depth counter, handing each opening quote to string_end so
 * that brackets inside strings never count.
 */
#include "platform/json/json_scan.h"

namespace vantrel::json {

size_t string_end(std::string_view text, size_t at) {
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      // Skips the escaped byte, so \" does not close the literal. A trailing backslash moves `at`
      // beyond the size, hence the return of text.size() below.
      ++at;
    } else if (c == '"') {
      return at + 1;
    }
  }
  return text.size();
}

NestingScan scan_nesting(std::string_view text, size_t at, size_t stop, bool one_value) {
  size_t depth = 0, deepest = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = string_end(text, at);
      continue;
    }
    ++at;
    if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest >= stop) break;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      if (--depth == 0 && one_value) break;
    }
  }
  return {at, deepest};
}

}  // namespace vantrel::json
