#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::json {

// The deepest nesting of arrays and objects that the core reads from outside: page call
// arguments, store files, harness request lines, update manifests. The JSON reader works
// without recursion, but copying, comparing and printing a value recurse once per level, and
// pretty printing writes an indent per level on every line (bytes in the square of the depth),
// so text that nests deeper is refused before it is parsed.
inline constexpr size_t kMaxNesting = 256;

// The deepest nesting of arrays and objects in the JSON text `text` (brackets inside strings
// do not count). Safe on any bytes: text that is not JSON is only scanned.
size_t nesting_depth(std::string_view text);

// Whether `text` nests arrays and objects deeper than kMaxNesting plus `envelope` levels, the
// levels that a wrapper around the value adds (a request line {"cmd", "args"} adds one). The one
// depth check of every reader above: one pass over the bytes that stops at the first level past
// the limit, without recursion and without parsing.
bool nests_too_deep(std::string_view text, size_t envelope = 0);

}  // namespace vantrel::json
