#include "platform/store/atomic_file.h"

#include <cerrno>
#include <string>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/temp_files.h"

namespace vantrel::store {
namespace {

StoreError io_error(std::string operation, const std::filesystem::path& path, int error_number) {
  return StoreError{StoreError::Kind::kIo, std::move(operation), path.string(), error_number,
                    fs::os_error_text(error_number)};
}

}  // namespace

std::string temp_file_prefix(std::string_view file_name) { return "." + std::string(file_name) + ".tmp-"; }

std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  return write_file_atomically(file, std::span<const std::string_view>(&contents, 1));
}

std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file,
                                                      std::span<const std::string_view> pieces) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const std::string pattern = (folder / (temp_file_prefix(file.filename().string()) + "XXXXXX")).string();
  auto temp = fs::TempFile::create(pattern);
  // The folder is looked at only when the file cannot be made in it: in practice at the first
  // save, which creates it.
  if (!temp && (temp.error() == ENOENT || temp.error() == ENOTDIR)) {
    if (auto made = fs::make_folders(folder.string()); !made) {
      return std::unexpected(io_error("create data directory", folder, made.error()));
    }
    temp = fs::TempFile::create(pattern);
  }
  if (!temp) return std::unexpected(io_error("create temporary file", pattern, temp.error()));
  // On every failure below `temp` removes its file as it goes.
  for (std::string_view piece : pieces) {
    if (auto written = temp->write_all(piece); !written) {
      return std::unexpected(io_error("write temporary file", temp->path(), written.error()));
    }
  }
  if (auto synced = temp->sync(); !synced) {
    return std::unexpected(io_error("sync temporary file", temp->path(), synced.error()));
  }
  // Renamed while still open, so locked: until then a store opening in another process sees a
  // file in use, not a leftover. The folder is synced too, so the rename survives a power cut.
  if (auto renamed = temp->rename_over(file.string()); !renamed) {
    return std::unexpected(io_error("replace store file", file, renamed.error()));
  }
  return {};
}

}  // namespace vantrel::store
