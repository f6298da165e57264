#pragma once

#include <cstddef>
#include <string_view>

// The one scan of JSON text that sees its structure without parsing it: string literals are
// stepped over whole (escaped quotes and backslashes included) and the nesting of arrays and
// objects is counted. No recursion and no allocation, so any nesting is safe here; text that is
// not JSON is only scanned. Any thread.
namespace vantrel::json {

// One past the string literal whose opening quote is text[at]; text.size() when it never closes.
size_t string_end(std::string_view text, size_t at);

struct NestingScan {
  size_t end;      // one past the last byte looked at
  size_t deepest;  // the deepest nesting of arrays and objects met
};

// Scans `text` from `at`, strings stepped over, counting the nesting of arrays and objects (a
// closing bracket at depth 0 is ignored). Stops at the end of the text, as soon as the nesting
// reaches `stop`, or, with `one_value` (text[at] opens an array or object), one past the bracket
// that closes that value.
NestingScan scan_nesting(std::string_view text, size_t at, size_t stop, bool one_value);

}  // namespace vantrel::json
