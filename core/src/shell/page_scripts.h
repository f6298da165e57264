#pragma once

#include <string_view>
#include <vector>

namespace vantrel::shell {

// The scripts the shell injects into the page at document start, before the page's own script,
// in this order: the page runtime `window.__VANTREL_IPC__` (invoke, transformCallback,
// unregisterCallback, runCallback), the dialog facility's alert and confirm, and the URL
// opener's click handler. Page calls travel to the script message handler named
// kMessageHandlerName as one JSON text {"cmd","args"}; each answer is one JSON text
// {"ok","value"}.
inline constexpr const char* kMessageHandlerName = "vantrel";

std::vector<std::string_view> injected_page_scripts();

}  // namespace vantrel::shell
