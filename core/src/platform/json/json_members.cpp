#include "platform/json/json_members.h"

#include <nlohmann/json.hpp>

namespace vantrel::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The end (one past the closing quote) of the string literal that starts at `i`.
size_t string_end(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The end of the value that starts at `i`: a string, a nested array or object (brackets
// counted, strings skipped), or a literal that runs to the next delimiter.
size_t value_end(std::string_view text, size_t i) {
  if (text[i] == '"') return string_end(text, i);
  if (text[i] == '[' || text[i] == '{') {
    size_t depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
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
