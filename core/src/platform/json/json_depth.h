#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::json {

// The deepest nesting of arrays and objects in the JSON text `text` (brackets inside strings
// do not count). Cheap, and safe on any bytes: used to refuse input whose nesting would make a
// recursive reader or writer exhaust the stack.
size_t nesting_depth(std::string_view text);

// The deepest nesting the core accepts in a page call's arguments.
inline constexpr size_t kMaxNesting = 256;

}  // namespace vantrel::json
