#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store_error.h"
#include "platform/store/unreadable_copies.h"

namespace vantrel::store {

class AutoSaver;

// One open key-value store: a JSON object of keys to values kept in memory and written whole,
// pretty-printed with a two-space indent, to its file in the data directory.
//
// Obtained from StoreRegistry::open (one object per name per run). All members are
// thread-safe. A change (set, or a remove that removed something) schedules an auto-save about
// 100 ms later unless an explicit save() wrote it first; the registry writes every store once
// more at exit.
//
// A file that is a symbolic link stays one: saves replace the file it leads to, in that file's
// own folder. A file that could not be read when the store was opened is kept aside before the
// first save that would replace it (see unreadable_copies.h), with a WARN line naming the copy.
class Store : public std::enable_shared_from_this<Store> {
 public:
  // Used by StoreRegistry. `data` must be a JSON object (the file's content, or empty);
  // `unreadable` tells why the file that was there could not be used, when it could not.
  Store(std::string name, std::filesystem::path file, nlohmann::json data, std::weak_ptr<AutoSaver> saver,
        std::optional<UnreadableFile> unreadable = std::nullopt);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& file() const { return file_; }

  // A copy of the value under `key`, or nullopt when absent.
  std::optional<nlohmann::json> get(const std::string& key) const;
  // Sets `key` to `value` (replacing any value) and schedules the auto-save.
  void set(const std::string& key, nlohmann::json value);
  // Sets `key` to a value given as its JSON text, pretty-printed with a two-space indent as
  // dump(2) writes the value alone. The store indents it as a member of the file's top object
  // once, here, and writes that text at every save, so a large value of fixed shape is saved
  // without a generic value tree; get() and snapshot() read it back. Call it off any lock the
  // caller's callers wait on: it copies the text. REQUIRES: `json_text` is valid JSON in that
  // form, strict UTF-8.
  void set_formatted(const std::string& key, std::string_view json_text);
  // Deletes `key`; returns whether it was present. A deletion schedules the auto-save.
  bool remove(const std::string& key);
  bool has(const std::string& key) const;
  // The keys, in ascending bytewise order (the order of the file).
  std::vector<std::string> keys() const;
  // A copy of the whole content.
  nlohmann::json snapshot() const;

  // Writes the whole content to the file atomically (see atomic_file.h), through a symbolic
  // link to its target. Concurrent saves are serialised: the file ends with the content of the
  // save that took its snapshot last. Fails with a kIo error (link, folder, temp file, write,
  // sync or rename refused, or an unreadable file that cannot be kept aside, which is then
  // left as it is) or kSerialize (a text that is not valid UTF-8).
  std::expected<void, StoreError> save();

  // Whether the content changed since it was read or last written.
  bool has_unsaved_changes() const;

  // Saves only when there are unsaved changes; used by the auto-save.
  std::expected<void, StoreError> save_if_changed();

 private:
  void schedule_auto_save();
  // Where a save writes: the file, or the file its symbolic links lead to.
  std::expected<std::filesystem::path, StoreError> write_target() const;
  std::expected<void, StoreError> write(bool only_if_changed);

  const std::string name_;
  const std::filesystem::path file_;
  const std::weak_ptr<AutoSaver> saver_;

  mutable std::mutex mutex_;
  nlohmann::json data_;         // guarded by mutex_; always an object
  // Values set by set_formatted, by key; guarded by mutex_. A key is here or in data_, never in
  // both.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> formatted_;
  uint64_t version_ = 0;        // guarded by mutex_; bumped on every change
  uint64_t saved_version_ = 0;  // guarded by mutex_; the version now on disk (0: as read)

  std::mutex save_mutex_;  // held for a whole save: snapshot order equals write order
  // Why the file could not be read at the opening, until a save has kept it aside; guarded by
  // save_mutex_.
  std::optional<UnreadableFile> unreadable_;
};

}  // namespace vantrel::store
