/*
 * Assembles the JSON text of an error record by appending, so the keys keep their written order.
 */
#include "commands/api_error.h"

#include "platform/json/json_string.h"

namespace vantrel::commands {

std::string to_json(const ApiError& error) {
  std::string out = "{\"code\":";
  json::append_string(out, error.code);
  out += ",\"message\":";
  json::append_string(out, error.message);
  out += '}';
  return out;
}

}  // namespace vantrel::commands
