/*
 * Splits a message into the JSON texts of its id, command name and arguments, and decodes only the
 * name. A message without a usable name still yields its id, so the failure can be matched to the
 * call.
 */
#include "commands/call_envelope.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "platform/json/json_members.h"

namespace vantrel::commands {

std::expected<CallEnvelope, MalformedCall> read_call_envelope(std::string_view message) {
  const auto members = json::object_member_texts(message);
  if (!members) return std::unexpected(MalformedCall{"null"});
  std::string_view id = "null";
  std::optional<std::string_view> cmd, args;
  for (const auto& member : *members) {
    if (member.key == "id") id = member.value;
    if (member.key == "cmd") cmd = member.value;
    if (member.key == "args") args = member.value;
  }
  // A string literal of valid JSON: parsing it meets no nesting.
  if (!cmd || cmd->front() != '"') return std::unexpected(MalformedCall{std::string(id)});
  CallEnvelope call;
  call.cmd = nlohmann::json::parse(*cmd).get<std::string>();
  // The argument reader accepts only an object, so null becomes an empty one.
  call.args = !args || *args == "null" ? "{}" : std::string(*args);
  call.id = id;
  return call;
}

}  // namespace vantrel::commands
