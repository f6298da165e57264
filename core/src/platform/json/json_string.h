#pragma once

#include <string>
#include <string_view>

namespace vantrel::json {

// Appends `text` (valid UTF-8) as a JSON string literal: quotes, backslashes and control
// characters escaped (\b \f \n \r \t, else \u00xx), everything else written as it is, so
// non-ASCII characters stay unescaped UTF-8. Matches nlohmann::json's dump() byte for byte.
void append_string(std::string& out, std::string_view text);

// The inside of append_string's literal, without the quotes. Escapes byte by byte, so a text
// may be escaped in pieces cut anywhere.
void append_escaped(std::string& out, std::string_view text);

}  // namespace vantrel::json
