#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_context.h"

namespace vantrel::shell {

// The page assets of the context, looked up by exact key and decompressed on first use.
// Decompressed bytes are kept for the rest of the run (the page asks for each asset once per
// load). Thread-safe.
class AssetTable {
 public:
  explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}

  // The asset whose key is exactly `path`; "/" and "" stand for "/index.html". Null when absent.
  const Asset* find(std::string_view path) const;

  // The original bytes of `asset` (one of this table's). Fails with a text when the compressed
  // bytes are corrupt or do not decode to the recorded size.
  std::expected<std::shared_ptr<const std::string>, std::string> bytes(const Asset& asset);

 private:
  std::span<const Asset> assets_;
  std::mutex mutex_;
  std::map<std::string_view, std::shared_ptr<const std::string>> cache_;  // guarded by mutex_
};

}  // namespace vantrel::shell
