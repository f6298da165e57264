/*
 * Answers read-only file calls of the page. Each path first goes through path_inside, and the
 * commands then work on the real path it returns, so symbolic links in the request are already
 * followed. Reads go through read_all, which applies the size limit twice. Nothing is kept between
 * calls.
 */
#include "shell/facilities/fs_facility.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"

namespace vantrel::shell {

namespace {

// 16777216 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxRead = 16u << 20;

// The last part of `path`, for messages.
std::string_view file_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// A regular file only: a FIFO or a device in the data folder is never opened.
std::expected<std::string, std::string> read_all(const std::string& path) {
  // A file known to be too large is refused by its size, not after reading it on the main thread.
  if (const auto st = vantrel::fs::stat_path(path); st && S_ISREG(st->st_mode) && static_cast<std::uintmax_t>(st->st_size) > kMaxRead) {
    return std::unexpected(fmt::format("{} is too large to read", file_name(path)));
  }
  // The file may have grown since its size was taken, or its size may not have been known. Asking
  // for one byte more than the limit lets the check below tell a file of exactly 16777216 bytes
  // from a longer one.
  auto bytes = vantrel::fs::read_regular_file(path, kMaxRead + 1);
  if (!bytes) {
    return std::unexpected(fmt::format("cannot read {}: {}", file_name(path), bytes.error().describe()));
  }
  if (bytes->size() > kMaxRead) {
    return std::unexpected(fmt::format("{} is too large to read", file_name(path)));
  }
  return std::move(*bytes);
}

// Whether `path` is `root` or lies below it (both absolute, without "." or ".." parts).
bool within(std::string_view root, std::string_view path) {
  if (root == "/") return true;
  // The character after the root must be a slash: with root "/data", "/data/a" passes and
  // "/database" does not, though both start with the root's text. The root "/" is handled above
  // because it already ends in that slash.
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::expected<std::string, std::string> path_inside(const std::string& root, std::string_view rel) {
  if (rel.starts_with('/')) return std::unexpected("the path must be relative to the application's data folder");
  // Walks the parts between slashes and compares whole parts, so "a/../b" is refused while "..a"
  // passes. An empty `rel` gives one empty part and ends the loop, and so names the root itself.
  for (size_t start = 0; start <= rel.size();) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, end - start) == "..") {
      return std::unexpected("the path may not leave the application's data folder");
    }
    start = end + 1;
  }
  // The root is resolved too, because it may itself lie behind a symbolic link; comparing a real
  // path with an unresolved root would then refuse everything.
  const auto real_root = vantrel::fs::resolve_path(root);
  if (!real_root) return std::unexpected(vantrel::fs::os_error_text(real_root.error()));
  const auto real = vantrel::fs::resolve_path(root + "/" + std::string(rel));
  if (!real) return std::unexpected(vantrel::fs::os_error_text(real.error()));
  // The check on ".." sees only the text. This one catches a symbolic link inside the folder that
  // leads out of it.
  if (!within(*real_root, *real)) return std::unexpected("the path may not leave the application's data folder");
  return *real;
}

void FsFacility::handle(Application& app, FacilityCall call) {
  const std::string prefix = "invalid args for command plugin:fs|" + call.command + ": ";
  // The path is checked before the command is looked at, so an unknown command without a path is
  // answered with the path error.
  auto it = call.args.find("path");
  if (it == call.args.end() || !it->is_string()) return call.reply(error_answer(prefix + "\"path\" must be a text"));
  const std::string& rel = it->get_ref<const std::string&>();
  auto path = path_inside(app.data_dir().string(), rel);
  if (!path) return call.reply(error_answer(fmt::format("forbidden path: {}", path.error())));
  if (call.command == "exists") return call.reply(ok_answer(vantrel::fs::stat_path(*path).has_value()));
  if (call.command == "stat") {
    const auto st = vantrel::fs::stat_path(*path);
    if (!st) {
      return call.reply(error_answer(fmt::format("cannot stat {}: {}", rel, vantrel::fs::os_error_text(st.error()))));
    }
    // The size is given for regular files only; a folder reports 0.
    const bool file = S_ISREG(st->st_mode);
    return call.reply(ok_answer({{"isFile", file},
                                 {"isDirectory", S_ISDIR(st->st_mode)},
                                 {"size", file ? static_cast<std::uintmax_t>(st->st_size) : 0}}));
  }
  if (call.command == "read_dir") {
    const auto listing = vantrel::fs::list_folder(*path);
    if (!listing) {
      return call.reply(
          error_answer(fmt::format("cannot list {}: {}", rel, vantrel::fs::os_error_text(listing.error()))));
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : *listing) {
      // A symbolic link is a file or a folder by what it points at, as stat tells.
      mode_t kind = entry.type;
      if (S_ISLNK(kind)) {
        const auto st = vantrel::fs::stat_path(*path + "/" + entry.name);
        // A link whose target cannot be examined gets kind 0, so it is listed as neither file nor
        // folder, but still with "isSymlink" true, which is taken from the entry's own type.
        kind = st ? st->st_mode & S_IFMT : 0;
      }
      entries.push_back({{"name", entry.name},
                         {"isFile", S_ISREG(kind)},
                         {"isDirectory", S_ISDIR(kind)},
                         {"isSymlink", S_ISLNK(entry.type)}});
    }
    return call.reply(ok_answer(entries));
  }
  if (call.command == "read_text_file" || call.command == "read_file") {
    auto bytes = read_all(*path);
    if (!bytes) return call.reply(error_answer(bytes.error()));
    if (call.command == "read_file") {
      // A vector of bytes becomes a JSON array of numbers; the string itself would become JSON
      // text.
      return call.reply(ok_answer(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
    }
    return call.reply(ok_answer(*bytes));  // invalid UTF-8 is replaced when the answer is written
  }
  call.reply(error_answer(fmt::format("Command plugin:fs|{} not found", call.command)));
}

}  // namespace vantrel::shell
