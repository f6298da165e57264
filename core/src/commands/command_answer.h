#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel::commands {

// The answer to one page call: success with a JSON value, or a rejection with a JSON error
// value (a JSON string, or the object {"code","message"} of "open_workspace").
struct CommandAnswer {
  bool ok = false;
  std::string json;  // compact JSON text
};

// Receives the answer of one call. Called exactly once per call, from any thread; the shell
// hops to its main thread itself.
using Reply = std::function<void(CommandAnswer)>;

// Success with a JSON text.
CommandAnswer resolve_with(std::string json);
// Success with null, the answer of commands that return nothing.
CommandAnswer resolve_with_null();
// Rejection with `text` as a JSON string.
CommandAnswer reject_with_text(std::string_view text);

}  // namespace vantrel::commands
