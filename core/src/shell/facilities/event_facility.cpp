/*
 * Checks the page's event calls and passes them on to the Application; no state is kept here. The
 * two readers yield nullopt for a missing or ill-typed argument, so the application is reached
 * only with arguments that passed. Each path through the handler replies once.
 */
#include "shell/facilities/event_facility.h"

#include <fmt/format.h>

#include <cctype>

namespace vantrel::shell {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The bytes are taken as unsigned char because isalnum is undefined for negative values, which
  // UTF-8 bytes would be as plain char.
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

namespace {

std::optional<std::uint32_t> read_id(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  // Only non-negative whole numbers count: -1, 3.0 and "3" are refused, and the check below
  // refuses 4294967296 instead of wrapping it to 0.
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> read_event(const nlohmann::json& args) {
  auto it = args.find("event");
  if (it == args.end() || !it->is_string() || !is_valid_event_name(it->get<std::string>())) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void EventFacility::handle(Application& app, FacilityCall call) {
  const std::string prefix = "invalid args for command plugin:event|" + call.command + ": ";
  if (call.command == "listen") {
    auto event = read_event(call.args);
    auto handler = read_id(call.args, "handler");
    if (!event) return call.reply(error_answer(prefix + "\"event\" must be a valid event name"));
    if (!handler) return call.reply(error_answer(prefix + "\"handler\" must be a callback id"));
    call.reply(ok_answer(app.listen(*event, *handler)));
  } else if (call.command == "unlisten") {
    // Only the id decides what is removed; an "event" sent along is not looked at.
    auto id = read_id(call.args, "eventId");
    if (!id) return call.reply(error_answer(prefix + "\"eventId\" must be a subscription id"));
    app.unlisten(*id);
    call.reply(ok_answer(nullptr));
  } else if (call.command == "emit") {
    auto event = read_event(call.args);
    if (!event) return call.reply(error_answer(prefix + "\"event\" must be a valid event name"));
    auto it = call.args.find("payload");
    const nlohmann::json payload = it == call.args.end() ? nlohmann::json(nullptr) : *it;
    // With the replace handler, invalid UTF-8 in the payload becomes U+FFFD; the default handler
    // would throw.
    app.deliver_event(*event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    call.reply(ok_answer(nullptr));
  } else {
    call.reply(error_answer(fmt::format("Command plugin:event|{} not found", call.command)));
  }
}

}  // namespace vantrel::shell
