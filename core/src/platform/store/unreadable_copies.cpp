#include "platform/store/unreadable_copies.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/rename_no_replace.h"

namespace vantrel::store {
namespace {

constexpr std::string_view kCopyInfix = ".unreadable-";
constexpr size_t kStampLength = 16;  // "20261218T101500Z"
// Tries of further counters when another process takes the chosen name first.
constexpr int kNameAttempts = 100;

// Where a copy stands in the order of keeping: its time, then its counter (1 for none).
struct CopyOrder {
  std::string stamp;
  unsigned long counter;
  auto operator<=>(const CopyOrder&) const = default;
};

// The order of the copy named `name` of the file named `file_name`, or nullopt when `name` is
// not such a copy's name (another program's file, which is never removed).
std::optional<CopyOrder> copy_order(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name) || !name.substr(file_name.size()).starts_with(kCopyInfix)) return std::nullopt;
  std::string_view rest = name.substr(file_name.size() + kCopyInfix.size());
  if (rest.size() < kStampLength || rest[kStampLength - 1] != 'Z') return std::nullopt;
  CopyOrder order{std::string(rest.substr(0, kStampLength)), 1};
  rest.remove_prefix(kStampLength);
  if (rest.empty()) return order;
  if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-') return std::nullopt;
  order.counter = 0;
  for (char digit : rest.substr(1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    order.counter = order.counter * 10 + static_cast<unsigned long>(digit - '0');
  }
  return order;
}

// The copies of `file_name` in `folder`, oldest first.
std::vector<std::pair<CopyOrder, std::string>> list_copies(const std::string& folder, const std::string& file_name) {
  std::vector<std::pair<CopyOrder, std::string>> copies;
  auto listing = fs::list_folder(folder);
  if (!listing) return copies;
  for (const auto& entry : *listing) {
    if (S_ISDIR(entry.type)) continue;
    if (auto order = copy_order(entry.name, file_name)) copies.emplace_back(std::move(*order), entry.name);
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// The counter for a new copy kept at `stamp`: one more than the highest of that second, so
// that a later copy always orders after an earlier one, also once that one has been removed.
unsigned long next_counter(const std::vector<std::pair<CopyOrder, std::string>>& copies, const std::string& stamp) {
  unsigned long highest = 0;
  for (const auto& [order, name] : copies) {
    if (order.stamp == stamp) highest = std::max(highest, order.counter);
  }
  return highest + 1;
}

StoreError io_error(std::string operation, const std::string& path, int error_number) {
  return StoreError{StoreError::Kind::kIo, std::move(operation), path, error_number, fs::os_error_text(error_number)};
}

}  // namespace

std::string unreadable_copy_name(std::string_view file_name, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("{}{}{:%Y%m%dT%H%M%S}Z", file_name, kCopyInfix, utc);
}

std::expected<std::optional<std::string>, StoreError> keep_unreadable_aside(
    const std::string& file, const UnreadableFile& unreadable, std::chrono::system_clock::time_point when) {
  const auto st = fs::stat_path(file, fs::Follow::kNo);
  if (!st) {
    if (st.error() == ENOENT) return std::nullopt;
    return std::unexpected(io_error("look up unreadable store file", file, st.error()));
  }
  if (S_ISDIR(st->st_mode)) return std::nullopt;
  if (unreadable.identity && *unreadable.identity != std::pair{st->st_dev, st->st_ino}) return std::nullopt;

  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const std::string file_name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  const std::string base = unreadable_copy_name(file_name, when);
  const std::string stamp = base.substr(base.size() - kStampLength);
  unsigned long counter = next_counter(list_copies(folder, file_name), stamp);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++counter) {
    const std::string copy = prefix + (counter == 1 ? base : fmt::format("{}-{}", base, counter));
    auto renamed = fs::rename_no_replace(file, copy);
    if (renamed) {
      // The newest copies stay; the oldest beyond the limit go.
      const auto copies = list_copies(folder, file_name);
      for (size_t i = 0; i + kKeptUnreadableCopies < copies.size(); ++i) {
        (void)fs::remove_path(folder + "/" + copies[i].second);
      }
      return copy;
    }
    if (renamed.error() == ENOENT) return std::nullopt;  // gone meanwhile: nothing left to keep
    if (renamed.error() != EEXIST) {
      return std::unexpected(io_error("keep aside unreadable store file", file, renamed.error()));
    }
  }
  return std::unexpected(io_error("keep aside unreadable store file", file, EEXIST));
}

}  // namespace vantrel::store
