#include "shell/facilities/fs_facility.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"

namespace vantrel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxRead = 16u << 20;

// A regular file only: a FIFO or a device in the data folder is never opened.
std::expected<std::string, std::string> read_all(const fs::path& path) {
  // A file known to be too large is refused by its size, not after reading it on the main thread.
  if (const auto st = vantrel::fs::stat_path(path.string()); st && S_ISREG(st->st_mode) && static_cast<std::uintmax_t>(st->st_size) > kMaxRead) {
    return std::unexpected(fmt::format("{} is too large to read", path.filename().string()));
  }
  auto bytes = vantrel::fs::read_regular_file(path.string(), kMaxRead + 1);
  if (!bytes) {
    return std::unexpected(fmt::format("cannot read {}: {}", path.filename().string(), bytes.error().describe()));
  }
  if (bytes->size() > kMaxRead) {
    return std::unexpected(fmt::format("{} is too large to read", path.filename().string()));
  }
  return std::move(*bytes);
}

bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

}  // namespace

std::expected<fs::path, std::string> path_inside(const fs::path& root, std::string_view rel) {
  // Cut at the NUL, the text would name another path than the one checked here.
  if (!vantrel::fs::is_system_path(rel)) return std::unexpected(vantrel::fs::os_error_text(ENOENT));
  const fs::path p(rel);
  if (p.is_absolute()) return std::unexpected("the path must be relative to the application's data folder");
  for (const auto& part : p) {
    if (part == "..") return std::unexpected("the path may not leave the application's data folder");
  }
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path real = fs::weakly_canonical(root / p, ec);
  if (ec) return std::unexpected(ec.message());
  if (!within(real_root, real)) return std::unexpected("the path may not leave the application's data folder");
  return real;
}

void FsFacility::handle(Application& app, FacilityCall call) {
  const std::string prefix = "invalid args for command plugin:fs|" + call.command + ": ";
  auto it = call.args.find("path");
  if (it == call.args.end() || !it->is_string()) return call.reply(error_answer(prefix + "\"path\" must be a text"));
  // A text holding a NUL names nothing, so nothing exists there.
  if (call.command == "exists" && !vantrel::fs::is_system_path(it->get_ref<const std::string&>())) {
    return call.reply(ok_answer(false));
  }
  auto path = path_inside(app.data_dir(), it->get<std::string>());
  if (!path) return call.reply(error_answer(fmt::format("forbidden path: {}", path.error())));
  std::error_code ec;
  if (call.command == "exists") return call.reply(ok_answer(fs::exists(*path, ec)));
  if (call.command == "stat") {
    const auto status = fs::status(*path, ec);
    if (ec) return call.reply(error_answer(fmt::format("cannot stat {}: {}", it->get<std::string>(), ec.message())));
    const bool file = fs::is_regular_file(status);
    return call.reply(ok_answer({{"isFile", file},
                                 {"isDirectory", fs::is_directory(status)},
                                 {"size", file ? fs::file_size(*path, ec) : 0}}));
  }
  if (call.command == "read_dir") {
    nlohmann::json entries = nlohmann::json::array();
    for (fs::directory_iterator d(*path, ec), end; !ec && d != end; d.increment(ec)) {
      std::error_code ignored;
      entries.push_back({{"name", d->path().filename().string()},
                         {"isFile", d->is_regular_file(ignored)},
                         {"isDirectory", d->is_directory(ignored)},
                         {"isSymlink", d->is_symlink(ignored)}});
    }
    if (ec) return call.reply(error_answer(fmt::format("cannot list {}: {}", it->get<std::string>(), ec.message())));
    return call.reply(ok_answer(entries));
  }
  if (call.command == "read_text_file" || call.command == "read_file") {
    auto bytes = read_all(*path);
    if (!bytes) return call.reply(error_answer(bytes.error()));
    if (call.command == "read_file") {
      return call.reply(ok_answer(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
    }
    return call.reply(ok_answer(*bytes));  // invalid UTF-8 is replaced when the answer is written
  }
  call.reply(error_answer(fmt::format("Command plugin:fs|{} not found", call.command)));
}

}  // namespace vantrel::shell
