#include "platform/store/store.h"

#include "platform/store/atomic_file.h"
#include "platform/store/auto_saver.h"

namespace vantrel::store {

Store::Store(std::string name, std::filesystem::path file, nlohmann::json data, std::weak_ptr<AutoSaver> saver)
    : name_(std::move(name)), file_(std::move(file)), saver_(std::move(saver)), data_(std::move(data)) {
  if (!data_.is_object()) data_ = nlohmann::json::object();
}

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = data_.find(key);
  if (found == data_.end()) return std::nullopt;
  return *found;
}

void Store::set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    ++version_;
  }
  schedule_auto_save();
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (data_.erase(key) == 0) return false;
    ++version_;
  }
  schedule_auto_save();
  return true;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(data_.size());
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

nlohmann::json Store::snapshot() const {
  std::lock_guard lock(mutex_);
  return data_;
}

bool Store::has_unsaved_changes() const {
  std::lock_guard lock(mutex_);
  return version_ != saved_version_;
}

std::expected<void, StoreError> Store::save() { return write(false); }

std::expected<void, StoreError> Store::save_if_changed() { return write(true); }

std::expected<void, StoreError> Store::write(bool only_if_changed) {
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    // Checked under the save lock: a save that waited for another one may have nothing left to do.
    if (only_if_changed && version_ == saved_version_) return {};
    version = version_;
    try {
      text = data_.dump(2);  // strict: a text that is not UTF-8 is an error, never mangled
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(StoreError{StoreError::Kind::kSerialize, "serialize", file_.string(), 0, e.what()});
    }
  }
  if (auto written = write_file_atomically(file_, text); !written) return written;
  std::lock_guard lock(mutex_);
  if (version > saved_version_) saved_version_ = version;
  return {};
}

void Store::schedule_auto_save() {
  if (auto saver = saver_.lock()) saver->schedule(weak_from_this());
}

}  // namespace vantrel::store
