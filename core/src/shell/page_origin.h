#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell {

// The scheme and origin from which the window serves the page out of the asset table.
inline constexpr std::string_view kPageScheme = "vantrel";
inline constexpr std::string_view kPageOrigin = "vantrel://localhost";

// Whether `uri` is a document of the application's own page: under kPageOrigin, or under the
// development server `dev_url` of a development build. Nothing else is, about:blank included:
// the page never loads it, and a window showing it would have no page to serve. The one check of
// both the page calls the window accepts and the navigations it lets the view make. Any thread.
bool is_application_page(std::string_view uri, const std::optional<std::string>& dev_url);

}  // namespace vantrel::shell
