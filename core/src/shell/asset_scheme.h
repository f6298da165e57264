#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/app_context.h"
#include "shell/asset_table.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vantrel::shell {

// The page's own scheme (page_origin.h): serves the context's page assets, decompressed, each
// with the content type of its key, the content security policy (with the hashes of the
// injected scripts and of the start page's inline scripts added) and "nosniff"; an unknown path
// answers 404 "not found", an asset that does not decompress 500 with the reason (logged).
class AssetScheme {
 public:
  // Reads the start page of the context's first window to compute the policy. Fails with a
  // text when the context names no window, or its start page is missing or corrupt.
  static std::expected<std::unique_ptr<AssetScheme>, std::string> create(const AppContext& context);

  // Registers the scheme, secure and CORS-enabled, on `web_context`. The scheme must outlive
  // it. Main thread.
  void register_on(WebKitWebContext* web_context);

  const std::string& csp() const { return csp_; }

 private:
  explicit AssetScheme(std::span<const Asset> assets) : assets_(assets) {}

  AssetTable assets_;
  std::string csp_;
};

}  // namespace vantrel::shell
