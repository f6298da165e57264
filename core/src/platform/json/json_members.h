#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::json {

// One member of a JSON object: its key (escapes decoded) and the exact text of its value.
struct MemberText {
  std::string key;
  std::string_view value;  // a view into the object's text
};

// The members of the JSON object text `text`, in the order in which they stand (a key given
// twice appears twice), each value as its raw text. Values are neither built nor copied, and
// the check and the scan (json_scan.h) work without recursion, so any nesting is safe here;
// whoever parses a value afterwards reads it with parse_bounded (json_bounded.h). Nullopt when
// `text` is not valid JSON or not an object. Any thread.
std::optional<std::vector<MemberText>> object_member_texts(std::string_view text);

}  // namespace vantrel::json
