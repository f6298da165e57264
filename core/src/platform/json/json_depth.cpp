#include "platform/json/json_depth.h"

namespace vantrel::json {
namespace {

// The deepest nesting in `text`, counted up to `stop`: the scan ends as soon as it is reached.
size_t deepest(std::string_view text, size_t stop) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest >= stop) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

size_t nesting_depth(std::string_view text) { return deepest(text, static_cast<size_t>(-1)); }

bool nests_too_deep(std::string_view text, size_t envelope) {
  const size_t limit = kMaxNesting + envelope;
  return deepest(text, limit + 1) > limit;
}

}  // namespace vantrel::json
