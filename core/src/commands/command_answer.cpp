#include "commands/command_answer.h"

#include "platform/json/json_string.h"
#include "platform/text/utf8.h"

namespace vantrel::commands {

CommandAnswer resolve_with(std::string json) { return {true, std::move(json)}; }

CommandAnswer resolve_with_null() { return {true, "null"}; }

CommandAnswer reject_with_text(std::string_view text) {
  CommandAnswer answer{false, {}};
  // Error texts may carry raw path bytes; the page must get valid JSON.
  json::append_string(answer.json, text::to_utf8_lossy(text));
  return answer;
}

}  // namespace vantrel::commands
