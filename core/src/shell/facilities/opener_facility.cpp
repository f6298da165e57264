/*
 * Hands a page's URL to the desktop once allowed_url has accepted it. That check is a function of
 * its text alone and returns either the URL or a reason, which the handler passes to the page as
 * the error.
 */
#include "shell/facilities/opener_facility.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/log/logger.h"

namespace vantrel::shell {

std::expected<std::string, std::string> allowed_url(std::string_view url) {
  const std::string text(url);
  for (unsigned char c : text) {
    // This also refuses a NUL byte, so the C string parsed below is the whole text. Bytes from
    // 0x80 up pass this step.
    if (c <= 0x20 || c == 0x7f) return std::unexpected("refused to open a URL with spaces or control characters");
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    std::string why = error ? error->message : "not a URL";
    if (error) g_error_free(error);
    return std::unexpected(fmt::format("refused to open \"{}\": {}", text, why));
  }
  // The scheme is copied and the host tested before the unref, since both pointers belong to the
  // GUri.
  std::string scheme = g_uri_get_scheme(uri);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* host = g_uri_get_host(uri);
  const bool has_host = host && *host;
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return std::unexpected(fmt::format("refused to open \"{}\": only http, https, mailto and tel URLs are opened", text));
  }
  if ((scheme == "http" || scheme == "https") && !has_host) {
    return std::unexpected(fmt::format("refused to open \"{}\": the address has no host", text));
  }
  // The text goes out as it came in, not rebuilt from the parsed parts.
  return text;
}

void OpenerFacility::handle(Application&, FacilityCall call) {
  if (call.command != "open_url") {
    return call.reply(error_answer(fmt::format("Command plugin:opener|{} not found", call.command)));
  }
  auto it = call.args.find("url");
  if (it == call.args.end() || !it->is_string()) {
    return call.reply(error_answer("invalid args for command plugin:opener|open_url: \"url\" must be a text"));
  }
  auto url = allowed_url(it->get<std::string>());
  if (!url) return call.reply(error_answer(url.error()));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "no handler";
    if (error) g_error_free(error);
    log::get("vantrel_lib::shell::opener")->error("cannot open {}: {}", *url, why);
    return call.reply(error_answer(fmt::format("cannot open {}: {}", *url, why)));
  }
  call.reply(ok_answer(nullptr));
}

}  // namespace vantrel::shell
