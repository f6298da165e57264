/*
 * Turns the token cache's entries into JSON text and reads such a value back. Writing checks the
 * UTF-8 of the keys and paths, sorts pointers to the entries by key, then appends the text piece
 * by piece into one string sized beforehand. Reading walks an already parsed JSON value and
 * converts its members one by one, accepting an object or an array for each. Both directions are
 * all or nothing: the first bad entry ends the call with an error text and no partial result. No
 * state is kept between calls.
 */
#include "services/cache_stored_form.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/json/json_describe.h"
#include "platform/json/json_string.h"
#include "platform/text/utf8.h"

namespace vantrel::services::cache_service {
namespace {

namespace pj = platform::json;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Errors surface in reading order: a member or element of the wrong type is reported before a
// missing field or a wrong length.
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
    // Elements are converted before the length is judged, so an array that is both too short and
    // badly typed reports the bad element. ["a", 1] passes both reads and then fails with "invalid
    // length 2".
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

// Sorts by key in ascending bytewise order. The paths of one workspace share a long prefix, so
// the comparisons start after the prefix that all keys share, on the next eight bytes read as
// one number, and compare the rest only when those are equal.
void sort_by_key(std::vector<const StoredEntry*>& entries) {
  if (entries.empty()) return;
  size_t shared = entries.front()->key.size();
  const std::string& first = entries.front()->key;
  for (const StoredEntry* entry : entries) {
    shared = std::min(shared, entry->key.size());
    // `shared` never exceeds the length of either key, so the eight-byte steps stay in bounds; the
    // byte loop then finds the exact end. For "/w/src/a.c" and "/w/src/b.c" the first eight bytes
    // differ, and the byte loop stops at 7.
    size_t same = 0;
    while (same + 8 <= shared && std::memcmp(first.data() + same, entry->key.data() + same, 8) == 0) same += 8;
    while (same < shared && first[same] == entry->key[same]) ++same;
    shared = same;
  }
  struct Keyed {
    uint64_t head;  // the eight bytes after the shared prefix, big-endian, zero-padded
    const StoredEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const StoredEntry* entry : entries) {
    unsigned char bytes[8] = {};
    // The subtraction cannot wrap, as `shared` is at most the length of the shortest key. With 7
    // bytes shared, "/w/src/a.c" leaves "a.c", whose head is 0x612e630000000000.
    std::memcpy(bytes, entry->key.data() + shared, std::min<size_t>(8, entry->key.size() - shared));
    uint64_t head = 0;
    for (unsigned char b : bytes) head = (head << 8) | b;
    keyed.push_back({head, entry});
  }
  std::sort(keyed.begin(), keyed.end(), [shared](const Keyed& a, const Keyed& b) {
    // Big-endian heads order as their bytes do. Equal heads do not mean equal keys: the rest may
    // differ further on, or the padding may match real NUL bytes, so the full remainders decide.
    if (a.head != b.head) return a.head < b.head;
    return std::string_view(a.entry->key).substr(shared) < std::string_view(b.entry->key).substr(shared);
  });
  for (size_t i = 0; i < keyed.size(); ++i) entries[i] = keyed[i].entry;
}

}  // namespace

std::expected<std::string, std::string> write_cache_value(const std::vector<StoredEntry>& entries) {
  // The general path would give "{", a line feed and "}" here, not "{}".
  if (entries.empty()) return std::string("{}");
  std::vector<const StoredEntry*> sorted;
  sorted.reserve(entries.size());
  size_t size = 8;
  for (const StoredEntry& entry : entries) {
    for (const std::string* text : {&entry.key, &entry.path()}) {
      if (!text::is_valid_utf8(*text)) {
        return std::unexpected(fmt::format("Failed to serialize cache: path is not valid UTF-8: {}",
                                           text::to_utf8_lossy(*text)));
      }
      if (!entry.other_path) break;  // the key is the path: checked once
    }
    // Points into the caller's vector, which stays unchanged and in its own order; only the
    // pointers are sorted.
    sorted.push_back(&entry);
    // Punctuation, member names and two numbers of up to 20 digits take at most 107 bytes, so 128
    // covers them. Escapes in a key or path can exceed the estimate, and the string then grows.
    size += entry.key.size() + entry.path().size() + 128;
  }
  sort_by_key(sorted);
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const StoredEntry* entry : sorted) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json::append_string(out, entry->key);
    out += ": {\n    \"modified\": ";
    // The digits live inside this object, so it must outlast the append.
    const fmt::format_int modified(entry->modified);
    out.append(modified.data(), modified.size());
    out += ",\n    \"path\": ";
    json::append_string(out, entry->path());
    out += ",\n    \"token_count\": ";
    const fmt::format_int count(entry->token_count);
    out.append(count.data(), count.size());
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

std::expected<std::vector<std::pair<std::string, CacheEntry>>, std::string> read_cache_value(
    const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(pj::invalid_type(value, "a map"));
  std::vector<std::pair<std::string, CacheEntry>> entries;
  entries.reserve(value.size());
  // The key is not compared with the entry's own "path"; both are returned, and they may differ.
  for (const auto& [key, member] : value.items()) {
    auto entry = read_entry(member);
    if (!entry) return std::unexpected(entry.error());
    entries.emplace_back(key, std::move(*entry));
  }
  return entries;
}

}  // namespace vantrel::services::cache_service
