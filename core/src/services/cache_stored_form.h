#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/cache_service.h"

// The token cache's stored form: the value under "token_cache" in the store "cache.dat", its
// writer and its reader. Plain functions of their arguments; any thread.
namespace vantrel::services::cache_service {

// One entry as a save copies it: the path text is kept once when the entry's "path" is its key,
// as it is for every entry that update_cache made.
struct StoredEntry {
  std::string key;
  std::optional<std::string> other_path;  // the entry's "path" when it differs from the key
  uint64_t modified;
  uint64_t token_count;

  const std::string& path() const { return other_path ? *other_path : key; }
};

// The stored value's JSON text, written directly: the value is of fixed shape, and a generic
// value tree of 1000 entries and its pretty printing cost several times the file write. The
// text is what dump(2) makes of the sorted tree alone (the store indents it as a member of the
// file): an object from key to entry, keys in ascending bytewise order, each entry's members
// "modified", "path", "token_count"; "{}" when empty. The store writes strict UTF-8, so a path
// that is not valid UTF-8 is refused here ("Failed to serialize cache: …") rather than failing
// every later write of the file.
std::expected<std::string, std::string> write_cache_value(const std::vector<StoredEntry>& entries);

// The reader of the stored value: a JSON object from path to entry, each entry an object with
// "path" (string), "modified" and "token_count" (u64; other members ignored) or an array
// [path, modified, token_count]. Anything else refuses the whole value with the reader's
// description.
std::expected<std::vector<std::pair<std::string, CacheEntry>>, std::string> read_cache_value(
    const nlohmann::json& value);

}  // namespace vantrel::services::cache_service
