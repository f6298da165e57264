#include "shell/page_origin.h"

namespace vantrel::shell {
namespace {

// `uri` is a path under `base`: it starts with `base`, and a path begins where `base` ends, so
// that "vantrel://localhost.example/" or "http://localhost:14200/" are not taken for it.
bool under(std::string_view uri, std::string_view base) {
  if (base.empty() || !uri.starts_with(base)) return false;
  return base.back() == '/' || (uri.size() > base.size() && uri[base.size()] == '/');
}

}  // namespace

bool is_application_page(std::string_view uri, const std::optional<std::string>& dev_url) {
  return under(uri, kPageOrigin) || (dev_url && under(uri, *dev_url));
}

}  // namespace vantrel::shell
