#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "platform/store/store.h"

namespace vantrel::store {

// The store `name` of the application, or the facility's error in its plain description
// ("no key-value store facility is registered" when the handle has none). Any thread.
std::expected<std::shared_ptr<Store>, std::string> open_store(const AppHandle& app, std::string_view name);

}  // namespace vantrel::store
