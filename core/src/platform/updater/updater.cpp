#include "platform/updater/updater.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/temp_files.h"
#include "platform/json/json_bounded.h"

namespace vantrel::updater {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The folder of `file` and its name in it.
std::pair<std::string, std::string> split_path(const std::string& file) {
  const size_t slash = file.rfind('/');
  return {file.substr(0, slash == 0 ? 1 : slash), file.substr(slash + 1)};
}

// The start of the names of the downloads for the program named `name`; mkostemp's six letters
// follow it.
std::string download_prefix(const std::string& name) { return "." + name + ".update-"; }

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

std::expected<void, std::string> Updater::download_and_install(const UpdateInfo& update,
                                                               const std::filesystem::path& installed,
                                                               const Progress& progress) const {
  if (!is_https_url(update.url)) {
    return std::unexpected(fmt::format("the update's download address {} is not https", update.url));
  }
  // Replace the file itself, not a symbolic link that points at it.
  const auto target = fs::real_path(installed.string());
  if (!target) {
    return std::unexpected(fmt::format("cannot find the installed program {}: {}", installed.string(),
                                       fs::os_error_text(target.error())));
  }
  const auto st = fs::stat_path(*target);
  if (!st) return std::unexpected(fmt::format("cannot read {}: {}", *target, fs::os_error_text(st.error())));
  const auto [folder, name] = split_path(*target);

  // What installs that were cut short (the program ended during a download) left beside the
  // program: temporary files of ours that no running install holds locked. Without this each
  // cut short install would leave up to a whole package behind for good.
  fs::remove_stale_temp_files(folder, download_prefix(name));
  // The package lives in this one file from download to install: written, read back for the
  // signature, given its mode and renamed through the descriptor and the name made here, so no
  // other file of that name can be what is checked or installed. Removed on any failure.
  auto temp = fs::TempFile::create(folder + "/" + download_prefix(name) + "XXXXXX");
  if (!temp) {
    return std::unexpected(fmt::format("cannot write beside the installed program in {}: {}", folder,
                                       fs::os_error_text(temp.error())));
  }
  if (auto got = https_download(update.url, temp->fd(), settings_.package_options, progress); !got) {
    return std::unexpected(got.error());
  }
  if (auto verified = verify_file(key_, update.signature, temp->fd()); !verified) {
    return std::unexpected(fmt::format("the update was refused: {}", verified.error()));
  }
  // Only now does the file become executable, with the installed program's permission bits.
  if (auto moded = temp->set_mode(st->st_mode & 07777); !moded) {
    return std::unexpected(fmt::format("cannot set the permissions of the update: {}", fs::os_error_text(moded.error())));
  }
  if (auto renamed = temp->rename_over(*target); !renamed) {
    const std::string why = renamed.error() == ESTALE ? "another file was put in place of the download"
                                                      : fs::os_error_text(renamed.error());
    return std::unexpected(fmt::format("cannot replace {}: {}", *target, why));
  }
  return {};
}

}  // namespace vantrel::updater
