#include "platform/store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/fs/os_error.h"
#include "platform/fs/temp_files.h"

namespace vantrel::store {
namespace {

StoreError io_error(std::string operation, const std::filesystem::path& path, int error_number) {
  return StoreError{StoreError::Kind::kIo, std::move(operation), path.string(), error_number,
                    fs::os_error_text(error_number)};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::string temp_file_prefix(std::string_view file_name) { return "." + std::string(file_name) + ".tmp-"; }

std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  return write_file_atomically(file, std::span<const std::string_view>(&contents, 1));
}

std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file,
                                                      std::span<const std::string_view> pieces) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(io_error("create data directory", folder, ec.value()));

  std::string temp = (folder / (temp_file_prefix(file.filename().string()) + "XXXXXX")).string();
  const auto created = fs::create_locked_temp_file(temp);
  if (!created) return std::unexpected(io_error("create temporary file", temp, created.error()));
  const int fd = *created;

  auto fail = [&](std::string operation, int error_number) {
    ::unlink(temp.c_str());
    return std::unexpected(io_error(std::move(operation), temp, error_number));
  };
  for (std::string_view piece : pieces) {
    if (!write_all(fd, piece)) {
      const int error_number = errno;
      ::close(fd);
      return fail("write temporary file", error_number);
    }
  }
  if (::fsync(fd) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail("sync temporary file", error_number);
  }
  // Renamed while still open, so locked: until then a store opening in another process
  // sees a file in use, not a leftover.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp.c_str());
    ::close(fd);
    return std::unexpected(io_error("replace store file", file, error_number));
  }
  // The bytes reached the disk with fsync above; closing cannot lose them any more.
  ::close(fd);

  // Make the rename itself durable. Some file systems refuse fsync on a folder; the new content
  // is in place either way, so this step cannot fail the save.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace vantrel::store
