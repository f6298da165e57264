/*
 * Serves the page's files to WebKit under the page's own URI scheme. The policy is computed once
 * in create(), from the injected scripts and the decompressed start page; register_on() then
 * installs a callback that passes requests to serve(). There the path is looked up in the asset
 * table and a status, type and body are chosen, which respond() wraps into a WebKit response. The
 * callback reaches the table and the policy through a raw pointer to the scheme object.
 */
#include "shell/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <vector>

#include "platform/log/logger.h"
#include "shell/csp.h"
#include "shell/page_origin.h"
#include "shell/page_scripts.h"

namespace vantrel::shell {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell");
  return instance;
}

// Finishes `request` with `bytes`, kept alive until the view has read them.
void respond(WebKitURISchemeRequest* request, int status, const std::string& mime, const std::string& csp,
             std::shared_ptr<const std::string> bytes) {
  // GBytes releases its data through a C callback with one pointer, so a heap-allocated shared_ptr
  // holds the reference. The cached asset is sent without a copy, and its text outlives this call
  // for as long as WebKit reads the stream.
  auto* keep = new std::shared_ptr<const std::string>(bytes);
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            +[](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                            keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The stream holds its own reference to the bytes, so the one from creation is dropped here.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, AssetTable& assets, const std::string& csp) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as "/", which the table maps to "/index.html".
  const Asset* asset = assets.find(path ? path : "/");
  std::shared_ptr<const std::string> bytes;
  std::string error_text;
  int status = 200;
  if (!asset) {
    status = 404;
    error_text = "not found";
  } else if (auto found = assets.bytes(*asset)) {
    bytes = *found;
  } else {
    status = 500;
    error_text = found.error();
    logger()->error("{}", found.error());
  }
  // Both error paths leave `bytes` null, so the error text becomes the body. An unknown path, for
  // example, gives status 404, the body "not found" and a plain text type.
  if (!bytes) bytes = std::make_shared<const std::string>(error_text);
  // The status is tested too, because an asset that failed to decompress is still non-null here;
  // its error text must not go out under the asset's own type.
  const std::string mime = asset && status == 200 ? std::string(asset->mime) : "text/plain; charset=utf-8";
  respond(request, status, mime, csp, std::move(bytes));
}

}  // namespace

std::expected<std::unique_ptr<AssetScheme>, std::string> AssetScheme::create(const AppContext& context) {
  if (context.windows.empty()) return std::unexpected("the application context names no window");
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<AssetScheme> scheme(new AssetScheme(context.assets));
  // Asset keys start with "/" and the configured url does not: "index.html" becomes "/index.html".
  const std::string start_key = "/" + context.windows.front().url;
  const Asset* start = scheme->assets_.find(start_key);
  if (!start) return std::unexpected(fmt::format("the start page {} is not among the page assets", start_key));
  // This also fills the table's cache, so a later request for the start page needs no second
  // decompression.
  auto html = scheme->assets_.bytes(*start);
  if (!html) return std::unexpected(html.error());
  std::vector<std::string> hashes;
  for (auto script : injected_page_scripts()) hashes.push_back(script_hash_source(script));
  for (const auto& block : inline_script_blocks(**html)) hashes.push_back(script_hash_source(block));
  scheme->csp_ = format_csp(context.csp, hashes);
  return scheme;
}

void AssetScheme::register_on(WebKitWebContext* web_context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        // The C callback can capture nothing, so the object travels as user data.
        auto* me = static_cast<AssetScheme*>(self);
        serve(request, me->assets_, me->csp_);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vantrel::shell
