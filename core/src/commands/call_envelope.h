#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::commands {

// One call as the page's runtime posts it to the window, {"cmd": name, "args": value}, or as a
// line of the headless harness, {"id": …, "cmd": name, "args": value}. Every text is owned, so
// the message may be freed as soon as it is read.
struct CallEnvelope {
  // The command name: any JSON string, also an empty one (the command table answers a name it
  // does not know with its not-found text).
  std::string cmd;
  // The exact JSON text of "args", not read here: the command table reads it, so arguments that
  // are not an object or nest too deeply get its own answer. "{}" when "args" is absent or null.
  std::string args;
  // The exact JSON text of "id", "null" when absent: the harness echoes it as it was sent.
  std::string id;
};

// Why a message is not a call: it is not a JSON object, or it has no "cmd" that is a string.
struct MalformedCall {
  // The exact text of "id" when the message is an object that has one, else "null".
  std::string id;
};

// Reads a call's envelope without reading its values (one validating pass and one scan, neither
// recursive, so no nesting anywhere in the message can harm the caller). Of a key given twice
// the last one counts, as in the page's own JSON reader; other keys are ignored. Any thread.
std::expected<CallEnvelope, MalformedCall> read_call_envelope(std::string_view message);

}  // namespace vantrel::commands
