#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vantrel::shell {

// Checks a URL the page asks to open: an absolute URL (RFC 3986, as GLib parses it) whose scheme
// is http, https, mailto or tel, http and https with a host, and no spaces or control
// characters. Answers the URL to hand to the desktop, or why it is refused.
std::expected<std::string, std::string> allowed_url(std::string_view url);

// The URL opener: "open_url" {"url"} -> null once the desktop's default handler for the URL was
// started (GIO's launcher, which starts the handler's program directly, never through a shell);
// other schemes are refused.
class OpenerFacility final : public Facility {
 public:
  std::string name() const override { return "opener"; }
  void handle(Application& app, FacilityCall call) override;
};

}  // namespace vantrel::shell
