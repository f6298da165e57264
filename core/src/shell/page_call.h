#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::shell {

// One call from the page, read from the message text {"cmd": name, "args": value} that the
// page runtime posts.
struct PageCall {
  std::string cmd;
  // The exact JSON text of "args", not read: the program's commands read it themselves, so a
  // call whose arguments are not an object, or nest too deeply, gets the command table's own
  // answer. "{}" when the message has no "args" or null.
  std::string args;
};

// Reads a call message without reading its arguments, so no nesting in them can harm the main
// thread. Fails with "malformed page call" when `message` is not a JSON object with a string
// "cmd". Of a key given twice the last one counts, as in the page's own JSON reader.
std::expected<PageCall, std::string> read_page_call(std::string_view message);

// The arguments of a facility call as a JSON object. Fails with the shell's text naming the
// command when they nest deeper than the core reads (json_depth.h) or are not an object.
std::expected<nlohmann::json, std::string> facility_arguments(const PageCall& call);

}  // namespace vantrel::shell
