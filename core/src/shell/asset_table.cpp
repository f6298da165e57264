/*
 * Finds page assets by a linear search over their keys and decompresses them into a cache whose
 * mutex is not held while brotli runs.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <fmt/format.h>

namespace vantrel::shell {

const Asset* AssetTable::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  for (const Asset& asset : assets_) {
    if (asset.key == path) return &asset;
  }
  return nullptr;
}

std::expected<std::shared_ptr<const std::string>, std::string> AssetTable::bytes(const Asset& asset) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(asset.key); it != cache_.end()) return it->second;
  }
  auto out = std::make_shared<std::string>(asset.size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, so output shorter than
  // recorded is caught below.
  std::size_t decoded = asset.size;
  const auto result = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()), &decoded,
      reinterpret_cast<uint8_t*>(out->data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return std::unexpected(fmt::format("the embedded asset {} is corrupt", asset.key));
  }
  std::lock_guard lock(mutex_);
  // Two threads may have decompressed the same asset meanwhile; emplace keeps the first entry and
  // both return that one.
  auto [it, inserted] = cache_.emplace(asset.key, std::move(out));
  return it->second;
}

}  // namespace vantrel::shell
