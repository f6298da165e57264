#include "platform/store/store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/fs/link_target.h"
#include "platform/fs/os_error.h"
#include "platform/log/logger.h"
#include "platform/store/atomic_file.h"
#include "platform/store/auto_saver.h"

namespace vantrel::store {

Store::Store(std::string name, std::filesystem::path file, nlohmann::json data, std::weak_ptr<AutoSaver> saver,
             std::optional<UnreadableFile> unreadable)
    : name_(std::move(name)),
      file_(std::move(file)),
      saver_(std::move(saver)),
      data_(std::move(data)),
      unreadable_(std::move(unreadable)) {
  if (!data_.is_object()) data_ = nlohmann::json::object();
}

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::platform::store");
  return instance;
}

using Formatted = std::map<std::string, std::shared_ptr<const std::string>, std::less<>>;

// The file's text, in pieces: the object of `data` and `formatted` (disjoint keys) as dump(2)
// writes one object, members in ascending bytewise key order, two-space indent. Formatted
// values are not copied: the pieces point into them, and `held` keeps them alive.
// Not copyable: a copy's views would point into the original's texts. A move keeps them valid,
// since a moved deque hands over its blocks, and the strings in them, where they are.
struct FileText {
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  FileText(FileText&&) = default;
  FileText& operator=(FileText&&) = default;

  std::deque<std::string> own;  // a deque: growing it never moves the texts the views point into
  std::vector<std::shared_ptr<const std::string>> held;
  std::vector<std::string_view> pieces;

  void add(std::string text) { pieces.push_back(own.emplace_back(std::move(text))); }
};

// Appends `value` (a JSON text as dump(2) writes it alone) to `out` as the value of a member of
// the file's top object: its nested lines stand one level (two spaces) deeper.
void append_as_member(std::string& out, std::string_view value) {
  size_t at = 0;
  for (size_t line_end = value.find('\n'); line_end != std::string_view::npos; line_end = value.find('\n', at)) {
    out.append(value.data() + at, line_end + 1 - at);
    out += "  ";
    at = line_end + 1;
  }
  out.append(value.data() + at, value.size() - at);
}

FileText write_members(const nlohmann::json& data, const Formatted& formatted) {
  FileText file;
  std::string text = "{";
  auto plain = data.items().begin();
  const auto plain_end = data.items().end();
  auto raw = formatted.begin();
  bool first = true;
  auto member = [&](const std::string& key) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += nlohmann::json(key).dump();
    text += ": ";
  };
  while (plain != plain_end || raw != formatted.end()) {
    if (raw == formatted.end() || (plain != plain_end && plain.key() < raw->first)) {
      member(plain.key());
      append_as_member(text, plain.value().dump(2));
      ++plain;
    } else {
      member(raw->first);
      file.add(std::move(text));
      text.clear();
      file.held.push_back(raw->second);
      file.pieces.push_back(*raw->second);
      ++raw;
    }
  }
  text += first ? "}" : "\n}";
  file.add(std::move(text));
  return file;
}

}  // namespace

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto raw = formatted_.find(key); raw != formatted_.end()) return nlohmann::json::parse(*raw->second);
  auto found = data_.find(key);
  if (found == data_.end()) return std::nullopt;
  return *found;
}

void Store::set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    formatted_.erase(key);
    data_[key] = std::move(value);
    ++version_;
  }
  schedule_auto_save();
}

void Store::set_formatted(const std::string& key, std::string_view json_text) {
  std::string member;
  member.reserve(json_text.size() + json_text.size() / 8);
  append_as_member(member, json_text);
  auto text = std::make_shared<const std::string>(std::move(member));
  {
    std::lock_guard lock(mutex_);
    data_.erase(key);
    formatted_.insert_or_assign(key, std::move(text));
    ++version_;
  }
  schedule_auto_save();
}

bool Store::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (data_.erase(key) + formatted_.erase(key) == 0) return false;
    ++version_;
  }
  schedule_auto_save();
  return true;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key) || formatted_.contains(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(data_.size() + formatted_.size());
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  for (const auto& [key, value] : formatted_) out.push_back(key);
  std::sort(out.begin(), out.end());
  return out;
}

nlohmann::json Store::snapshot() const {
  std::lock_guard lock(mutex_);
  nlohmann::json copy = data_;
  for (const auto& [key, text] : formatted_) copy[key] = nlohmann::json::parse(*text);
  return copy;
}

bool Store::has_unsaved_changes() const {
  std::lock_guard lock(mutex_);
  return version_ != saved_version_;
}

std::expected<void, StoreError> Store::save() { return write(false); }

std::expected<void, StoreError> Store::save_if_changed() { return write(true); }

std::expected<void, StoreError> Store::write(bool only_if_changed) {
  std::lock_guard save_lock(save_mutex_);
  FileText text;
  uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    // Checked under the save lock: a save that waited for another one may have nothing left to do.
    if (only_if_changed && version_ == saved_version_) return {};
    version = version_;
    try {
      // Strict: a text that is not UTF-8 is an error, never mangled.
      if (formatted_.empty()) {
        text.add(data_.dump(2));
      } else {
        text = write_members(data_, formatted_);
      }
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(StoreError{StoreError::Kind::kSerialize, "serialize", file_.string(), 0, e.what()});
    }
  }
  auto target = write_target();
  if (!target) return std::unexpected(target.error());
  if (unreadable_) {
    auto kept = keep_unreadable_aside(*target, *unreadable_, std::chrono::system_clock::now());
    if (!kept) return std::unexpected(kept.error());
    if (*kept) {
      logger()->warn("Store file {} could not be read ({}); kept it as {} before writing the store.", target->string(),
                     unreadable_->reason, **kept);
    }
    unreadable_.reset();
  }
  if (auto written = write_file_atomically(*target, text.pieces); !written) return written;
  std::lock_guard lock(mutex_);
  if (version > saved_version_) saved_version_ = version;
  return {};
}

std::expected<std::filesystem::path, StoreError> Store::write_target() const {
  auto target = fs::final_link_target(file_.string());
  if (target) return std::filesystem::path(std::move(*target));
  // Links that loop hold no data: the looping link itself is replaced (after being kept aside
  // when it was there at the opening).
  if (target.error() == ELOOP) return file_;
  return std::unexpected(StoreError{StoreError::Kind::kIo, "follow symbolic link", file_.string(), target.error(),
                                    fs::os_error_text(target.error())});
}

void Store::schedule_auto_save() {
  if (auto saver = saver_.lock()) saver->schedule(weak_from_this());
}

}  // namespace vantrel::store
