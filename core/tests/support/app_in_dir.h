#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/app_handle.h"
#include "platform/store/store_registry.h"

namespace vantrel::testing {

// An application whose stores live in `dir`, with an auto-save delay long enough that a test
// sees only what the code under test writes itself. No event emitter.
inline AppHandle app_in(const std::filesystem::path& dir) {
  return AppHandle{std::make_shared<store::StoreRegistry>(dir, store::StoreRegistry::Options{std::chrono::hours(1)}),
                   nullptr};
}

}  // namespace vantrel::testing
