#include "platform/json/json_members.h"

#include <nlohmann/json.hpp>

#include "platform/json/json_scan.h"

namespace vantrel::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The end of the value that starts at `i` in valid JSON: a string, a whole array or object, or
// a literal that runs to the next delimiter.
size_t value_end(std::string_view text, size_t i) {
  if (text[i] == '"') return string_end(text, i);
  if (text[i] == '[' || text[i] == '{') return scan_nesting(text, i, static_cast<size_t>(-1), /*one_value=*/true).end;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_space(text[i])) ++i;
  return i;
}

}  // namespace

std::optional<std::vector<MemberText>> object_member_texts(std::string_view text) {
  // Validated first, so the scan below may rely on well-formed JSON.
  if (!nlohmann::json::accept(text)) return std::nullopt;
  size_t i = skip_space(text, 0);
  if (text[i] != '{') return std::nullopt;
  std::vector<MemberText> members;
  ++i;
  for (;;) {
    i = skip_space(text, i);
    if (text[i] == '}') break;
    if (text[i] == ',') i = skip_space(text, i + 1);
    const size_t key_end = string_end(text, i);
    auto key = nlohmann::json::parse(text.substr(i, key_end - i), nullptr, false);
    i = skip_space(text, skip_space(text, key_end) + 1);  // past the colon
    const size_t end = value_end(text, i);
    members.push_back({key.is_string() ? key.get<std::string>() : std::string(), text.substr(i, end - i)});
    i = end;
  }
  return members;
}

}  // namespace vantrel::json
