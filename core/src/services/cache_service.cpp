#include "services/cache_service.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <unordered_map>

#include "platform/json/json_describe.h"
#include "platform/log/logger.h"
#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/store/open_store.h"
#include "platform/store/store_registry.h"
#include "platform/text/utf8.h"

namespace vantrel::services::cache_service {
namespace {

namespace pj = platform::json;

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::services::cache_service");
  return instance;
}


constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

std::expected<CacheEntry, std::string> read_entry(const nlohmann::json& value) {
  CacheEntry entry;
  if (value.is_object()) {
    // Members in the order the value holds them; unknown members are skipped.
    bool has_path = false, has_modified = false, has_count = false;
    for (const auto& [key, member] : value.items()) {
      if (key == "path") {
        auto path = pj::read_string(member);
        if (!path) return std::unexpected(path.error());
        entry.path = std::move(*path);
        has_path = true;
      } else if (key == "modified") {
        auto modified = pj::read_unsigned(member, kU64Max, "u64");
        if (!modified) return std::unexpected(modified.error());
        entry.modified = *modified;
        has_modified = true;
      } else if (key == "token_count") {
        auto count = pj::read_unsigned(member, kU64Max, "u64");
        if (!count) return std::unexpected(count.error());
        entry.token_count = *count;
        has_count = true;
      }
    }
    if (!has_path) return std::unexpected(std::string("missing field `path`"));
    if (!has_modified) return std::unexpected(std::string("missing field `modified`"));
    if (!has_count) return std::unexpected(std::string("missing field `token_count`"));
    return entry;
  }
  if (value.is_array()) {
    const size_t length = value.size();
    if (length > 0) {
      auto path = pj::read_string(value[0]);
      if (!path) return std::unexpected(path.error());
      entry.path = std::move(*path);
    }
    if (length > 1) {
      auto modified = pj::read_unsigned(value[1], kU64Max, "u64");
      if (!modified) return std::unexpected(modified.error());
      entry.modified = *modified;
    }
    if (length > 2) {
      auto count = pj::read_unsigned(value[2], kU64Max, "u64");
      if (!count) return std::unexpected(count.error());
      entry.token_count = *count;
    }
    if (length < 3) {
      return std::unexpected(fmt::format("invalid length {}, expected struct CacheEntry with 3 elements", length));
    }
    if (length > 3) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", length));
    return entry;
  }
  return std::unexpected(pj::invalid_type(value, "struct CacheEntry"));
}

}  // namespace

std::expected<std::vector<std::pair<std::string, CacheEntry>>, std::string> read_cache_value(
    const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(pj::invalid_type(value, "a map"));
  std::vector<std::pair<std::string, CacheEntry>> entries;
  entries.reserve(value.size());
  for (const auto& [key, member] : value.items()) {
    auto entry = read_entry(member);
    if (!entry) return std::unexpected(entry.error());
    entries.emplace_back(key, std::move(*entry));
  }
  return entries;
}

std::expected<uint64_t, std::string> get_current_modified_secs(const std::string& path) {
  const auto found = fs::stat_path(path);
  if (!found) return std::unexpected("Failed to get metadata: " + fs::os_error_text(found.error()));
  const struct stat& info = *found;
  // Seconds are floored: a time of -0.5 s has tv_sec -1 and is before the epoch too.
  if (info.st_mtim.tv_sec < 0) {
    return std::unexpected(fmt::format("System time error: modification time is {}.{:09} s before the Unix epoch",
                                       info.st_mtim.tv_nsec == 0 ? -info.st_mtim.tv_sec : -info.st_mtim.tv_sec - 1,
                                       info.st_mtim.tv_nsec == 0 ? 0 : 1000000000L - info.st_mtim.tv_nsec));
  }
  return static_cast<uint64_t>(info.st_mtim.tv_sec);
}

CacheMap load_cache(const AppHandle& app) {
  auto log = logger();
  log->info("Attempting to load token cache...");
  CacheMap map(kCapacity);

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) {
    log->error("Failed to access store file ({}): {}. Creating new cache.", kStoreFile, opened.error());
    return map;
  }
  const auto& store = *opened;

  auto value = store->get(kCacheKey);
  if (!value) {
    log->info("No 'token_cache' key found in store. Creating new cache.");
    return map;
  }

  auto entries = read_cache_value(*value);
  if (!entries) {
    log->error("Corrupt/legacy cache found ({}). Starting fresh.", entries.error());
    store->remove(kCacheKey);
    (void)store->save();  // a failure here only means the bad value is read again next run
    return map;
  }
  // Inserted in the stored (sorted) order: beyond 1000 entries the last 1000 paths remain.
  for (auto& [key, entry] : *entries) map.put(std::move(key), std::move(entry));

  log->info("Token cache loaded successfully with {} entries (capacity {}).", map.size(), map.capacity());
  return map;
}

std::expected<std::optional<uint64_t>, std::string> check_cache(const std::string& path, uint64_t modified,
                                                                CacheState& state) {
  auto result = state.lock([&](CacheMap& map) -> std::optional<uint64_t> {
    auto log = logger();
    const CacheEntry* entry = map.get(path);
    if (entry == nullptr) {
      log->debug("Cache miss for file: {}", path);
      return std::nullopt;
    }
    if (entry->modified == modified) {
      log->debug("Cache hit for file: {}", path);
      return entry->token_count;
    }
    log->debug("Cache stale for file: {}", path);
    return std::nullopt;
  });
  if (!result) return std::unexpected(std::string("Failed to lock cache mutex"));
  return *result;
}

std::expected<void, std::string> update_cache(std::string path, uint64_t modified, uint64_t token_count,
                                              CacheState& state) {
  auto result = state.lock([&](CacheMap& map) {
    logger()->debug("Updating cache for file: {}", path);
    CacheEntry entry{path, modified, token_count};
    map.put(std::move(path), std::move(entry));
  });
  if (!result) return std::unexpected(std::string("Failed to lock cache mutex"));
  return {};
}

std::expected<void, std::string> save_cache(const AppHandle& app, CacheState& state) {
  auto log = logger();
  log->info("Saving token cache...");

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) return std::unexpected("Failed to get store handle for saving: " + opened.error());
  const auto& store = *opened;

  auto copied = state.lock([](CacheMap& map) {
    std::unordered_map<std::string, CacheEntry> copy;
    copy.reserve(map.size());
    map.for_each([&](const std::string& key, const CacheEntry& entry) { copy.emplace(key, entry); });
    return copy;
  });
  if (!copied) return std::unexpected(std::string("Failed to lock cache mutex for saving"));

  // nlohmann::json objects keep their members sorted by name (bytewise), which gives the stored
  // form: paths ascending, each entry as "modified", "path", "token_count".
  nlohmann::json tree = nlohmann::json::object();
  for (const auto& [key, entry] : *copied) {
    // The store writes strict UTF-8; refuse here rather than fail every later write of the file.
    for (const std::string* text : {&key, &entry.path}) {
      if (!text::is_valid_utf8(*text)) {
        return std::unexpected(fmt::format("Failed to serialize cache: path is not valid UTF-8: {}",
                                           text::to_utf8_lossy(*text)));
      }
    }
    tree[key] = nlohmann::json{{"modified", entry.modified}, {"path", entry.path}, {"token_count", entry.token_count}};
  }

  store->set(kCacheKey, std::move(tree));
  if (auto saved = store->save(); !saved) {
    return std::unexpected("Failed to save cache store: " + saved.error().debug());
  }
  log->debug("Token cache saved successfully.");
  return {};
}

std::expected<void, std::string> clear_cache_internal(const AppHandle& app, CacheState& state) {
  auto log = logger();
  log->info("Clearing token cache...");

  auto cleared = state.lock([&](CacheMap& map) {
    map.clear();
    log->info("In-memory cache cleared.");
  });
  if (!cleared) return std::unexpected(std::string("Failed to lock cache mutex for clearing"));

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) {
    log->error("Failed to access store file ({}) for clearing: {}. In-memory cache was still cleared.", kStoreFile,
               opened.error());
    return {};
  }
  const auto& store = *opened;
  if (!store->remove(kCacheKey)) {
    log->info("No persisted cache key 'token_cache' found to clear.");
    return {};
  }
  if (auto saved = store->save(); !saved) {
    log->error("Failed to save store after deleting cache key: {}", saved.error().debug());
  } else {
    log->info("Persisted cache key 'token_cache' cleared.");
  }
  return {};
}

}  // namespace vantrel::services::cache_service
