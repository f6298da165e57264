/*
 * Splits a page message into its command name and the raw text of its arguments, then parses that
 * text as a separate step for facility calls.
 */
#include "shell/page_call.h"

#include <fmt/format.h>

#include <optional>

#include "platform/json/json_depth.h"
#include "platform/json/json_members.h"

namespace vantrel::shell {

std::expected<PageCall, std::string> read_page_call(std::string_view message) {
  const std::string malformed = "malformed page call";
  auto members = json::object_member_texts(message);
  if (!members) return std::unexpected(malformed);
  std::optional<std::string_view> cmd, args;
  for (const auto& member : *members) {
    if (member.key == "cmd") cmd = member.value;
    if (member.key == "args") args = member.value;
  }
  // A string literal: the reader never meets nesting here.
  if (!cmd || cmd->empty() || cmd->front() != '"') return std::unexpected(malformed);
  PageCall call;
  call.cmd = nlohmann::json::parse(*cmd).get<std::string>();
  // A message {"cmd":"x"} and one with "args":null both give "{}".
  call.args = !args || *args == "null" ? "{}" : std::string(*args);
  return call;
}

std::expected<nlohmann::json, std::string> facility_arguments(const PageCall& call) {
  // The depth is measured on the text, before the parser builds any nested value from it.
  if (json::nests_too_deep(call.args)) {
    return std::unexpected(
        fmt::format("invalid args for command {}: nested deeper than {} levels", call.cmd, json::kMaxNesting));
  }
  // With exceptions off, a syntax error gives a discarded value, which fails the object test below
  // just as an array would.
  nlohmann::json args = nlohmann::json::parse(call.args, nullptr, false);
  if (!args.is_object()) {
    return std::unexpected(fmt::format("invalid args for command {}: expected a JSON object", call.cmd));
  }
  return args;
}

}  // namespace vantrel::shell
