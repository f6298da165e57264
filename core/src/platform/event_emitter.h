#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vantrel {

// Sends a named event with a JSON payload to every listener of the window (the page).
// Implementations must accept calls from any thread and must not block on the page.
// The payload is an ordered_json so that objects keep the key order their producer gave
// (e.g. "path" before "kind"); an implementation may throw to report a failed emit.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace vantrel
