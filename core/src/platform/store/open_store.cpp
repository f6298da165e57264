/*
 * Opens a named store through the application handle's registry, checking first that there is one
 * and turning the registry's structured error into text.
 */
#include "platform/store/open_store.h"

#include "platform/store/store_registry.h"

namespace vantrel::store {

std::expected<std::shared_ptr<Store>, std::string> open_store(const AppHandle& app, std::string_view name) {
  if (!app.stores) return std::unexpected(std::string("no key-value store facility is registered"));
  auto opened = app.stores->open(name);
  if (!opened) return std::unexpected(opened.error().describe());
  return *opened;
}

}  // namespace vantrel::store
