/*
 * Keeps token counts in memory under one mutex and carries them to and from a store. A run starts
 * with load_cache, whose map goes into a CacheState; lookups and updates then touch only that map,
 * while saving copies it under the lock and does the slow store work after releasing it. Saves
 * asked for through save_cache_later run on the state's writer, which calls back into save_cache,
 * so waiting for the writer while holding the lock could deadlock.
 */
#include "services/cache_service.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/log/logger.h"
#include "platform/store/open_store.h"
#include "platform/store/store_registry.h"
#include "services/cache_stored_form.h"

namespace vantrel::services::cache_service {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::services::cache_service");
  return instance;
}

}  // namespace

CacheState::CacheState(CacheMap map)
    : CacheState(std::move(map), [](const AppHandle& app, CacheState& state) { return save_cache(app, state); }) {}

// The writer's callback captures `this`, so the state must stay at one address for as long as the
// writer can run; the deleted copy operations keep it there.
CacheState::CacheState(CacheMap map, CacheWrite write, SecondsClock clock)
    : map_("CacheState", std::move(map)),
      clock_(std::move(clock)),
      writer_(std::make_shared<CacheWriter>(
          [this, write = std::move(write)](const AppHandle& app) { return write(app, *this); })) {}

// Stopping explicitly, before any member is destroyed, does not depend on this being the last
// shared_ptr to the writer.
CacheState::~CacheState() { writer_->stop(); }

uint64_t file_time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // A clock before the epoch gives 0, and may_cache is false for every file time against 0, so
  // such a reading leads to no caching instead of a huge wrapped second.
  return now.tv_sec < 0 ? 0 : static_cast<uint64_t>(now.tv_sec);
}

std::expected<uint64_t, std::string> get_current_modified_secs(const std::string& path) {
  const auto found = fs::stat_path(path);
  if (!found) return std::unexpected("Failed to get metadata: " + fs::os_error_text(found.error()));
  return modified_secs_of(*found);
}

std::expected<uint64_t, std::string> modified_secs_of(const struct stat& info) {
  // Seconds are floored: a time of -0.5 s has tv_sec -1 and is before the epoch too.
  if (info.st_mtim.tv_sec < 0) {
    // tv_nsec counts forward from the floored second, so the distance back to the epoch has to be
    // rebuilt: -1.75 s is stored as tv_sec -2 and tv_nsec 250000000, and prints as 1.750000000.
    // With tv_nsec 0 nothing is borrowed from the seconds.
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
    // With the key removed, the next run takes the plain "no key" path above instead of failing on
    // the same value again.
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
    // get() reorders the map as well as reading it, so even a lookup needs the mutex.
    const CacheEntry* entry = map.get(path);
    if (entry == nullptr) {
      log->debug("Cache miss for file: {}", path);
      return std::nullopt;
    }
    // Equality, not "at least as new": a file put back with an older time, say 90 against a cached
    // 100, is stale too. The stale entry stays in the map until update_cache replaces it or it is
    // dropped for room.
    if (entry->modified == modified) {
      log->debug("Cache hit for file: {}", path);
      return entry->token_count;
    }
    log->debug("Cache stale for file: {}", path);
    return std::nullopt;
  });
  // Two layers are told apart here: a failed lock is an error, while an empty optional inside a
  // successful result is an ordinary miss.
  if (!result) return std::unexpected(std::string("Failed to lock cache mutex"));
  return *result;
}

std::optional<HeldCount> peek_cache(const std::string& path, CacheState& state) {
  auto result = state.lock([&](CacheMap& map) -> std::optional<HeldCount> {
    const CacheEntry* entry = map.peek(path);
    if (entry == nullptr) return std::nullopt;
    // The values are copied out because `entry` points into the map and may be used only while the
    // lock is held.
    return HeldCount{entry->modified, entry->token_count};
  });
  if (!result) return std::nullopt;
  return *result;
}

// Stores whatever time it is given; whether that second is settled enough to cache is for the
// caller to decide with may_cache beforehand.
std::expected<void, std::string> update_cache(std::string path, uint64_t modified, uint64_t token_count,
                                              CacheState& state) {
  auto result = state.lock([&](CacheMap& map) {
    logger()->debug("Updating cache for file: {}", path);
    // The entry takes its own copy of `path` before the next line moves the original into the key;
    // the other way round it could hold an emptied path.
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
    std::vector<StoredEntry> copy;
    copy.reserve(map.size());
    map.for_each([&](const std::string& key, const CacheEntry& entry) {
      // The path is written out only when it differs from the key; nullopt stands for "same as the
      // key".
      copy.push_back({key, entry.path == key ? std::nullopt : std::optional<std::string>(entry.path), entry.modified,
                      entry.token_count});
    });
    return copy;
  });
  if (!copied) return std::unexpected(std::string("Failed to lock cache mutex for saving"));

  auto text = write_cache_value(*copied);
  // Up to this point the store's value has not been changed, so a failed lock or serialization
  // leaves the earlier one in place.
  if (!text) return std::unexpected(text.error());
  store->set_formatted(kCacheKey, std::move(*text));
  if (auto saved = store->save(); !saved) {
    return std::unexpected("Failed to save cache store: " + saved.error().debug());
  }
  log->debug("Token cache saved successfully.");
  return {};
}

void save_cache_later(const AppHandle& app, CacheState& state, CacheWriter::OnFailure on_failure) {
  state.writer().request(app, std::move(on_failure));
}

std::expected<void, std::string> clear_cache_internal(const AppHandle& app, CacheState& state) {
  auto log = logger();
  log->info("Clearing token cache...");

  // The map is emptied before the flush below, so a pending write that has not yet copied the map
  // finds it empty. The lock is released by then, because that write needs it to finish.
  auto cleared = state.lock([&](CacheMap& map) {
    map.clear();
    log->info("In-memory cache cleared.");
  });
  if (!cleared) return std::unexpected(std::string("Failed to lock cache mutex for clearing"));
  // A write requested before the clear would otherwise put entries back after the key is gone.
  state.writer().flush();

  auto opened = store::open_store(app, kStoreFile);
  if (!opened) {
    log->error("Failed to access store file ({}) for clearing: {}. In-memory cache was still cleared.", kStoreFile,
               opened.error());
    // Answers success although the stored key may remain, since the cache in use is already empty;
    // the log line is the only trace.
    return {};
  }
  const auto& store = *opened;
  // When there was no key to remove, the store is unchanged and the save is skipped.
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
