/*
 * Turns a JSON value or plain text into an answer, replacing ill-formed UTF-8, on which a strict
 * dump would throw.
 */
#include "shell/facility.h"

namespace vantrel::shell {

commands::CommandAnswer ok_answer(const nlohmann::json& value) {
  return {true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

commands::CommandAnswer error_answer(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace vantrel::shell
