#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vantrel {

// Sends a named event with a JSON payload to every listener of the window (the page).
// Implementations must accept calls from any thread and must not block on the page.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace vantrel
