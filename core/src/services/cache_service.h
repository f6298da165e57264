#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"
#include "platform/lru_map.h"
#include "platform/sync/poisonable_mutex.h"
#include "services/cache_writer.h"

// The per-file token cache: token counts keyed by the path text exactly as the caller gave it,
// valid while the file's modification time (whole seconds) is unchanged; at most 1000 entries,
// least recently used dropped first; kept across runs under the key "token_cache" of the store
// "cache.dat". Log target of every line: vantrel_lib::services::cache_service.
namespace vantrel::services::cache_service {

inline constexpr size_t kCapacity = 1000;
inline constexpr const char* kStoreFile = "cache.dat";
inline constexpr const char* kCacheKey = "token_cache";

// One cached file. JSON form: {"modified": …, "path": …, "token_count": …} (sorted keys).
struct CacheEntry {
  std::string path;
  uint64_t modified = 0;
  uint64_t token_count = 0;

  bool operator==(const CacheEntry&) const = default;
};

using CacheMap = platform::LruMap<std::string, CacheEntry>;

class CacheState;

// One write of the whole cache to its store (save_cache, or a stand-in in tests).
using CacheWrite = std::function<std::expected<void, std::string>(const AppHandle& app, CacheState& state)>;

// Whole seconds since the Unix epoch now, by the clock that stamps file times (see
// file_time_now()); a stand-in in tests.
using SecondsClock = std::function<uint64_t()>;

// The current second of CLOCK_REALTIME_COARSE, the clock the kernel stamps file times from.
// A file time stamped after this is read is never earlier than it (where the file system
// stamps finer times they are taken at or above the coarse clock), whereas the precise clock
// can run a tick ahead of the stamps. Any thread.
uint64_t file_time_now();

// Whether a count of a file whose read began in second `read_began` may be cached under the
// file's modification second `modified`: only when that second had ended before the read
// began. A later write then carries a later second, so the entry can never be taken for it;
// a file modified in the second its read began may still change within that second under the
// same key, so its count is answered but not cached, and the next request reads it again (git's
// rule for "racily clean" index entries).
inline bool may_cache(uint64_t modified, uint64_t read_began) { return modified < read_began; }

// The cache as managed state: one mutex around the map, the writer that saves the map behind
// the commands that changed it (see save_cache_later), and the clock that counting reads before
// each file it reads (see may_cache). If code running under the lock throws, the mutex is
// poisoned for the rest of the run: every later lock() fails, and each operation answers its
// fixed lock text. Thread-safe. The destructor waits for the last write.
class CacheState {
 public:
  using Poisoned = sync::Poisoned;

  CacheState() : CacheState(CacheMap(kCapacity)) {}
  explicit CacheState(CacheMap map);
  // The same with `write` in place of save_cache for the writes behind the commands, and
  // `clock` in place of file_time_now.
  CacheState(CacheMap map, CacheWrite write, SecondsClock clock = file_time_now);
  ~CacheState();

  CacheState(const CacheState&) = delete;
  CacheState& operator=(const CacheState&) = delete;

  // The writer of save_cache_later.
  CacheWriter& writer() { return *writer_; }

  // The current second by the state's clock; read it before opening a file whose count may be
  // cached.
  uint64_t now_second() const { return clock_(); }

  // Runs fn(map) with the mutex held and returns its result, or Poisoned. An exception from
  // `fn` poisons the state and propagates. Keep `fn` short: never call the store under it.
  template <class Fn>
  auto lock(Fn&& fn) {
    return map_.try_lock_with(std::forward<Fn>(fn));
  }

  bool poisoned() const { return map_.poisoned(); }

 private:
  sync::PoisonableMutex<CacheMap> map_;
  const SecondsClock clock_;
  // Last: its thread reads the map, so it stops before the map goes.
  std::shared_ptr<CacheWriter> writer_;
};

// The file's modification time in whole seconds since the Unix epoch (fraction dropped);
// symbolic links are followed. Errors: "Failed to get metadata: {os error}",
// "System time error: {…}" for a time before the epoch. Any thread.
std::expected<uint64_t, std::string> get_current_modified_secs(const std::string& path);

// The same seconds from metadata already read (of a file just opened and read, so that the time
// cached with a count is the time of the bytes counted). Error: "System time error: {…}".
std::expected<uint64_t, std::string> modified_secs_of(const struct stat& info);

// Reads the cache from the store at start-up. Never fails: a store that cannot be opened, a
// missing key or an unreadable value give an empty map of capacity 1000 (an unreadable value is
// also deleted from the store, which is then saved). Takes no lock; call once, before the
// state exists.
CacheMap load_cache(const AppHandle& app);

// The cached count of `path` when its entry's time equals `modified`; nullopt on a miss or a
// stale entry. A found entry becomes the most recently used. Error: "Failed to lock cache mutex".
std::expected<std::optional<uint64_t>, std::string> check_cache(const std::string& path, uint64_t modified,
                                                                CacheState& state);

// The time and count held for `path`, without making its entry the most recently used and
// without a log line: a look that spares reading a file's metadata when the cache holds
// nothing for it. nullopt when there is no entry, or when the lock is poisoned (the lookup
// that follows reports that).
struct HeldCount {
  uint64_t modified = 0;
  uint64_t token_count = 0;
};
std::optional<HeldCount> peek_cache(const std::string& path, CacheState& state);

// Puts (path, modified, token_count) into the map, replacing the path's entry; memory only.
// Error: "Failed to lock cache mutex".
std::expected<void, std::string> update_cache(std::string path, uint64_t modified, uint64_t token_count,
                                              CacheState& state);

// Copies every entry into the store under "token_cache" (sorted form) and saves the store.
// Errors: "Failed to get store handle for saving: …", "Failed to lock cache mutex for saving",
// "Failed to serialize cache: …", "Failed to save cache store: …". The lock is held only for
// the copy.
std::expected<void, std::string> save_cache(const AppHandle& app, CacheState& state);

// Plans save_cache(app, state) behind the caller and returns at once (see cache_writer.h): the
// write runs on the state's writer thread, one at a time, each taking the cache as it is then.
// If the write that serves this request fails, `on_failure` gets save_cache's error text, on
// the writer's thread. state.writer().flush() waits for the writes requested so far.
void save_cache_later(const AppHandle& app, CacheState& state, CacheWriter::OnFailure on_failure);

// Empties the map, waits for the writes requested before (so none of them puts the old entries
// back afterwards), then deletes "token_cache" from the store and saves it. Store failures are
// only logged; the one error is "Failed to lock cache mutex for clearing".
std::expected<void, std::string> clear_cache_internal(const AppHandle& app, CacheState& state);

}  // namespace vantrel::services::cache_service
