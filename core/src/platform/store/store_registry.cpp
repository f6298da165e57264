#include "platform/store/store_registry.h"

#include <cerrno>

#include "platform/fs/link_target.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"
#include "platform/fs/temp_files.h"
#include "platform/json/json_bounded.h"
#include "platform/log/logger.h"
#include "platform/store/atomic_file.h"
#include "platform/store/auto_saver.h"
#include "platform/store/unreadable_copies.h"

namespace vantrel::store {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::platform::store");
  return instance;
}

StoreError invalid_name(std::string_view name, std::string message) {
  return StoreError{StoreError::Kind::kInvalidName, "open", std::string(name), 0, std::move(message)};
}

// What a store file holds at its opening: its content, and when the file is there but
// unusable, why (its next save keeps it aside first).
struct LoadedContent {
  nlohmann::json content = nlohmann::json::object();
  std::optional<UnreadableFile> unreadable;
};

// The identity of what `file` names: the file a symbolic link leads to, else the entry itself
// (a looping or dangling link).
std::optional<std::pair<dev_t, ino_t>> identity_of(const std::filesystem::path& file) {
  auto st = fs::stat_path(file.string(), fs::Follow::kYes);
  if (!st) st = fs::stat_path(file.string(), fs::Follow::kNo);
  if (!st) return std::nullopt;
  return std::pair{st->st_dev, st->st_ino};
}

// The content of a store file, or an empty object when it is missing, unreadable or not a JSON
// object. Fallbacks other than a missing file are logged.
LoadedContent load_content(const std::filesystem::path& file) {
  LoadedContent loaded;
  // A folder, or a FIFO or device that could block or never end, is not opened at all.
  auto bytes = fs::read_regular_file(file.string());
  if (!bytes) {
    const fs::ReadError& error = bytes.error();
    if (error.error_number == ENOENT) return loaded;
    const bool folder = error.failure == fs::ReadFailure::kNotRegular && error.error_number == EISDIR;
    std::string reason =
        error.failure == fs::ReadFailure::kNotRegular && !folder ? "not a regular file" : error.describe();
    logger()->warn("Cannot read store file {}: {}. Opening it empty.", file.string(), reason);
    // A folder in the store's place is no store file: it is never moved, and saves fail.
    if (!folder) loaded.unreadable = UnreadableFile{std::move(reason), identity_of(file)};
    return loaded;
  }
  // A file nested deeper than anything the program stores is unreadable too: a deep value would
  // cost a recursion per level at every copy and the square of its depth in bytes at every save.
  auto content = json::parse_bounded(*bytes);
  if (!content) {
    logger()->warn("Store file {} is {}. Opening it empty.", file.string(), content.error().text);
    // An empty file holds nothing worth a copy.
    if (!bytes->empty()) loaded.unreadable = UnreadableFile{content.error().text, identity_of(file)};
    return loaded;
  }
  loaded.content = std::move(*content);
  return loaded;
}

}  // namespace

std::expected<void, StoreError> validate_store_name(std::string_view name) {
  if (name.empty()) return std::unexpected(invalid_name(name, "the name is empty"));
  if (name == "." || name == "..") return std::unexpected(invalid_name(name, "the name must be a file name"));
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return std::unexpected(invalid_name(name, "the name must be a plain file name, without path separators"));
  }
  return {};
}

StoreRegistry::StoreRegistry(std::filesystem::path data_dir) : StoreRegistry(std::move(data_dir), Options{}) {}

StoreRegistry::StoreRegistry(std::filesystem::path data_dir, Options options)
    : data_dir_(std::move(data_dir)), saver_(std::make_shared<AutoSaver>(options.auto_save_delay)) {}

StoreRegistry::~StoreRegistry() {
  saver_->stop();
  bool saved_all = false;
  {
    std::lock_guard lock(mutex_);
    saved_all = saved_all_;
  }
  if (!saved_all) {
    save_all();
    return;
  }
  for (const auto& store : open_stores()) {
    if (auto saved = store->save_if_changed(); !saved) {
      logger()->error("Failed to save store '{}' at exit: {}", store->name(), saved.error().describe());
    }
  }
}

std::expected<std::shared_ptr<Store>, StoreError> StoreRegistry::open(std::string_view name) {
  if (auto valid = validate_store_name(name); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mutex_);
  if (auto found = stores_.find(name); found != stores_.end()) return found->second;
  const std::filesystem::path file = data_dir_ / std::string(name);
  // Saves cut short (a kill, a full disk, a file size limit) leave their temporary files
  // behind; without this each one would stay for good.
  fs::remove_stale_temp_files(data_dir_.string(), temp_file_prefix(name));
  // A store that is a symbolic link is written in its target's folder: leftovers are there.
  if (auto target = fs::final_link_target(file.string()); target && *target != file.string()) {
    const std::filesystem::path target_path(*target);
    fs::remove_stale_temp_files(target_path.parent_path().string(), temp_file_prefix(target_path.filename().string()));
  }
  LoadedContent loaded = load_content(file);
  auto store =
      std::make_shared<Store>(std::string(name), file, std::move(loaded.content), saver_, std::move(loaded.unreadable));
  stores_.emplace(std::string(name), store);
  logger()->debug("Opened store '{}' at {}", name, file.string());
  return store;
}

std::vector<std::shared_ptr<Store>> StoreRegistry::open_stores() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Store>> stores;
  for (const auto& [name, store] : stores_) stores.push_back(store);
  return stores;
}

void StoreRegistry::add_pending_writer(std::function<void()> flush) {
  std::lock_guard lock(mutex_);
  pending_writers_.push_back(std::move(flush));
}

std::vector<std::pair<std::string, StoreError>> StoreRegistry::save_all() {
  // One at a time, in the order of registration, each outside the lock; also those registered
  // meanwhile (a command let finish by an earlier one may make the cache writer's first request).
  for (size_t next = 0;; ++next) {
    std::function<void()> flush;
    {
      std::lock_guard lock(mutex_);
      saved_all_ = true;
      if (next == pending_writers_.size()) break;
      flush = pending_writers_[next];
    }
    flush();
  }
  std::vector<std::pair<std::string, StoreError>> failures;
  for (const auto& store : open_stores()) {
    if (auto saved = store->save(); !saved) {
      logger()->error("Failed to save store '{}' at exit: {}", store->name(), saved.error().describe());
      failures.emplace_back(store->name(), saved.error());
    }
  }
  return failures;
}

}  // namespace vantrel::store
