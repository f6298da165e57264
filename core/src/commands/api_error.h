#pragma once

#include <string>

namespace vantrel::commands {

// The error record of "open_workspace": the step that failed and its error text.
struct ApiError {
  std::string code;  // "file_tree_error" or "watcher_error"
  std::string message;
};

// {"code":…,"message":…}, compact, in this key order.
std::string to_json(const ApiError& error);

}  // namespace vantrel::commands
