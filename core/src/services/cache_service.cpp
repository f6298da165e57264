#include "services/cache_service.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/json/json_describe.h"
#include "platform/json/json_string.h"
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

// One entry as a save copies it: the path text is kept once when the entry's "path" is its key,
// as it is for every entry that update_cache made.
struct SavedEntry {
  std::string key;
  std::optional<std::string> other_path;  // the entry's "path" when it differs from the key
  uint64_t modified;
  uint64_t token_count;

  const std::string& path() const { return other_path ? *other_path : key; }
};

// Sorts by key in ascending bytewise order. The paths of one workspace share a long prefix, so
// the comparisons start after the prefix that all keys share, on the next eight bytes read as
// one number, and compare the rest only when those are equal.
void sort_by_key(std::vector<const SavedEntry*>& entries) {
  if (entries.empty()) return;
  size_t shared = entries.front()->key.size();
  const std::string& first = entries.front()->key;
  for (const SavedEntry* entry : entries) {
    shared = std::min(shared, entry->key.size());
    size_t same = 0;
    while (same + 8 <= shared && std::memcmp(first.data() + same, entry->key.data() + same, 8) == 0) same += 8;
    while (same < shared && first[same] == entry->key[same]) ++same;
    shared = same;
  }
  struct Keyed {
    uint64_t head;  // the eight bytes after the shared prefix, big-endian, zero-padded
    const SavedEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const SavedEntry* entry : entries) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, entry->key.data() + shared, std::min<size_t>(8, entry->key.size() - shared));
    uint64_t head = 0;
    for (unsigned char b : bytes) head = (head << 8) | b;
    keyed.push_back({head, entry});
  }
  std::sort(keyed.begin(), keyed.end(), [shared](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    return std::string_view(a.entry->key).substr(shared) < std::string_view(b.entry->key).substr(shared);
  });
  for (size_t i = 0; i < keyed.size(); ++i) entries[i] = keyed[i].entry;
}

// The stored form of the entries, written directly: the value is of fixed shape, and a generic
// value tree of 1000 entries and its pretty printing cost several times the file write. The
// text is what the store's pretty printer would make of the tree, as a member of the file's
// top object: paths in ascending bytewise order, each entry's members "modified", "path",
// "token_count", two-space indent. The store writes strict UTF-8, so a path that is not valid
// UTF-8 is refused here rather than failing every later write of the file.
std::expected<std::string, std::string> write_stored_form(const std::vector<SavedEntry>& entries) {
  if (entries.empty()) return std::string("{}");
  std::vector<const SavedEntry*> sorted;
  sorted.reserve(entries.size());
  size_t size = 8;
  for (const SavedEntry& entry : entries) {
    for (const std::string* text : {&entry.key, &entry.path()}) {
      if (!text::is_valid_utf8(*text)) {
        return std::unexpected(fmt::format("Failed to serialize cache: path is not valid UTF-8: {}",
                                           text::to_utf8_lossy(*text)));
      }
      if (!entry.other_path) break;  // the key is the path: checked once
    }
    sorted.push_back(&entry);
    size += entry.key.size() + entry.path().size() + 128;
  }
  sort_by_key(sorted);
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const SavedEntry* entry : sorted) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    json::append_string(out, entry->key);
    out += ": {\n      \"modified\": ";
    const fmt::format_int modified(entry->modified);
    out.append(modified.data(), modified.size());
    out += ",\n      \"path\": ";
    json::append_string(out, entry->path());
    out += ",\n      \"token_count\": ";
    const fmt::format_int count(entry->token_count);
    out.append(count.data(), count.size());
    out += "\n    }";
  }
  out += "\n  }";
  return out;
}

}  // namespace

CacheState::CacheState(CacheMap map)
    : CacheState(std::move(map), [](const AppHandle& app, CacheState& state) { return save_cache(app, state); }) {}

CacheState::CacheState(CacheMap map, CacheWrite write)
    : map_(std::move(map)),
      writer_(std::make_shared<CacheWriter>([this, write = std::move(write)](const AppHandle& app) {
        return write(app, *this);
      })) {}

CacheState::~CacheState() { writer_->stop(); }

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
  return modified_secs_of(*found);
}

std::expected<uint64_t, std::string> modified_secs_of(const struct stat& info) {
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
    std::vector<SavedEntry> copy;
    copy.reserve(map.size());
    map.for_each([&](const std::string& key, const CacheEntry& entry) {
      copy.push_back({key, entry.path == key ? std::nullopt : std::optional<std::string>(entry.path), entry.modified,
                      entry.token_count});
    });
    return copy;
  });
  if (!copied) return std::unexpected(std::string("Failed to lock cache mutex for saving"));

  auto text = write_stored_form(*copied);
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
