#include "platform/updater/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs/os_error.h"
#include "platform/fs/temp_files.h"
#include "platform/json/json_bounded.h"

namespace vantrel::updater {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The download's temporary file beside the program. It stays locked (flock) from its creation
// while the install runs, which tells other installs that it is not a leftover; removed unless
// released.
class TempFile {
 public:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
    ::close(fd_);
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
  int fd_;
};

// Where the download for `target` goes: this prefix and mkstemp's six letters, in its folder.
std::string download_prefix(const fs::path& target) {
  return (target.parent_path() / ("." + target.filename().string() + ".update-")).string();
}

// Removes what installs that were cut short (the program ended during a download) left beside
// `target`: temporary files of ours that no running install holds locked. Without this each cut
// short install would leave up to a whole package behind for good.
void remove_stale_downloads(const fs::path& target) {
  vantrel::fs::remove_stale_temp_files(target.parent_path().string(),
                                       fs::path(download_prefix(target)).filename().string());
}

}  // namespace

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
  if (settings.endpoints.empty()) return std::unexpected("the updater has no endpoint");
  auto key = parse_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = parse_semver(settings.current_version);
  if (!current) return std::unexpected(fmt::format("the running version {}", current.error()));
  return Updater(std::move(settings), *key, std::move(*current));
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() const {
  std::vector<std::string> failures;
  for (const auto& endpoint : settings_.endpoints) {
    auto text = https_get(endpoint, settings_.manifest_options);
    if (!text) {
      failures.push_back(text.error());
      continue;
    }
    return read_manifest(*text);
  }
  std::string joined;
  for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
  return std::unexpected(fmt::format("Could not fetch a valid release JSON from the remote: {}", joined));
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::read_manifest(const std::string& text) const {
  // The manifest goes back to the page as it came (rawJson): refuse nesting no manifest needs
  // before it becomes a value that every copy and print would recurse through.
  auto parsed = json::parse_bounded(text);
  if (!parsed) return std::unexpected(fmt::format("the update manifest is {}", parsed.error().text));
  const nlohmann::json manifest = std::move(*parsed);
  const auto* version = member(manifest, "version");
  if (!version || !version->is_string()) return std::unexpected("the update manifest has no \"version\" text");
  auto offered = parse_semver(version->get<std::string>());
  if (!offered) return std::unexpected(fmt::format("the update manifest's version {}", offered.error()));
  if (compare(*offered, current_) != std::strong_ordering::greater) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = settings_.current_version;
  info.version = version->get<std::string>();
  if (!info.version.empty() && info.version[0] == 'v') info.version.erase(0, 1);
  if (const auto* notes = member(manifest, "notes"); notes && notes->is_string()) info.body = notes->get<std::string>();
  if (const auto* date = member(manifest, "pub_date"); date && date->is_string()) info.date = date->get<std::string>();

  const auto* platforms = member(manifest, "platforms");
  const auto* entry = platforms && platforms->is_object() ? member(*platforms, settings_.platform.c_str()) : nullptr;
  if (!entry || !entry->is_object()) {
    return std::unexpected(fmt::format("the update manifest offers no download for the platform {}", settings_.platform));
  }
  const auto* url = member(*entry, "url");
  const auto* signature = member(*entry, "signature");
  if (!url || !url->is_string() || !signature || !signature->is_string() || signature->get<std::string>().empty()) {
    return std::unexpected(fmt::format("the update manifest's entry for {} needs a \"url\" and a \"signature\"",
                                       settings_.platform));
  }
  info.url = url->get<std::string>();
  if (!is_https_url(info.url)) {
    return std::unexpected(fmt::format("the update's download address {} is not https", info.url));
  }
  info.signature = signature->get<std::string>();
  info.raw_json = std::move(manifest);
  return std::optional<UpdateInfo>(std::move(info));
}

std::expected<void, std::string> Updater::download_and_install(const UpdateInfo& update, const fs::path& installed,
                                                               const Progress& progress) const {
  if (!is_https_url(update.url)) {
    return std::unexpected(fmt::format("the update's download address {} is not https", update.url));
  }
  // Replace the file itself, not a symbolic link that points at it.
  std::error_code ec;
  const fs::path target = fs::canonical(installed, ec);
  if (ec) return std::unexpected(fmt::format("cannot find the installed program {}: {}", installed.string(), ec.message()));
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("cannot read {}: {}", target.string(), errno_text()));
  }

  remove_stale_downloads(target);
  std::string pattern = download_prefix(target) + "XXXXXX";
  const auto fd = vantrel::fs::create_locked_temp_file(pattern);
  if (!fd) {
    return std::unexpected(fmt::format("cannot write beside the installed program in {}: {}",
                                       target.parent_path().string(), vantrel::fs::os_error_text(fd.error())));
  }
  TempFile temp(pattern, *fd);

  if (auto got = https_download(update.url, temp.path(), settings_.package_options, progress); !got) {
    return std::unexpected(got.error());
  }
  if (auto verified = verify_file(key_, update.signature, temp.path()); !verified) {
    return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
  }
  // Only now does the file become executable, with the installed program's permission bits.
  if (::chmod(temp.path().c_str(), st.st_mode & 07777) != 0) {
    return std::unexpected(fmt::format("cannot set the permissions of the update: {}", errno_text()));
  }
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    return std::unexpected(fmt::format("cannot replace {}: {}", target.string(), errno_text()));
  }
  temp.release();
  // The rename itself reaches the disk with the folder's entry.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace vantrel::updater
