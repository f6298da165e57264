#include "platform/fs/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"

namespace vantrel::fs {
namespace {

constexpr size_t kRandomLetters = 6;  // what mkostemp puts in place of "XXXXXX"
constexpr int kCreateAttempts = 8;

// 0, or the errno of a lock that could not be taken (a file system without flock, no lock
// records left).
int lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The locked new file of TempFile::create: its descriptor, with `path_template` turned into its
// path and `info` filled with its metadata.
std::expected<int, int> create_locked(std::string& path_template, struct stat& info) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = path_template;
    if (!is_system_path(path)) return std::unexpected(ENOENT);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    if (const int error = lock_exclusive(fd); error != 0) {
      // Unlocked, the file could be taken for a leftover at any moment: it goes, its name
      // before its descriptor (see ~TempFile).
      (void)remove_path(path);
      ::close(fd);
      return std::unexpected(error);
    }
    // Between the creation and the lock another process may have taken the new file for a
    // leftover and removed it: then it has no name any more, and a fresh one is made.
    if (::fstat(fd, &info) == 0 && info.st_nlink > 0) {
      path_template = std::move(path);
      return fd;
    }
    ::close(fd);
  }
  return std::unexpected(EEXIST);
}

}  // namespace

void remove_stale_temp_files(const std::string& folder, std::string_view name_prefix) {
  auto listing = open_dir_stream(folder);
  if (!listing) return;
  DIR* dir = *listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(name_prefix) || name.size() != name_prefix.size() + kRandomLetters) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    auto fd = open_regular_file(path, &st, Follow::kNo);
    if (!fd) continue;
    // The lock is free only when no writer holds the file (a writer locks it right after
    // creating it, see TempFile::create).
    if (st.st_uid == ::geteuid() && ::flock(*fd, LOCK_EX | LOCK_NB) == 0) (void)remove_path(path);
    ::close(*fd);
  }
  ::closedir(dir);
}

std::expected<TempFile, int> TempFile::create(std::string path_template) {
  struct stat info {};
  auto fd = create_locked(path_template, info);
  if (!fd) return std::unexpected(fd.error());
  return TempFile(std::move(path_template), *fd, info.st_dev, info.st_ino);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    TempFile replaced(std::move(*this));  // goes at the end of this block
    path_ = std::exchange(other.path_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

TempFile::~TempFile() {
  // The name goes while the lock is still held. Closed first, the file could be removed as a
  // leftover by another process, and a new temporary file of the same name made and locked by
  // a third, which this late unlink would then remove while in use.
  if (!path_.empty()) (void)remove_path(path_);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, int> TempFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, int> TempFile::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> TempFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> TempFile::rename_over(const std::string& target) {
  // The rename goes by name: first make sure the name is still this file's, not one put in its
  // place since it was written (its folder may be writable by others).
  const auto named = stat_path(path_, Follow::kNo);
  if (!named) return std::unexpected(named.error());
  if (named->st_dev != device_ || named->st_ino != inode_) return std::unexpected(ESTALE);
  if (auto renamed = rename_durably(path_, target); !renamed) return renamed;
  path_.clear();
  // The bytes reached the disk with sync() before; closing cannot lose them any more.
  ::close(std::exchange(fd_, -1));
  return {};
}

std::expected<std::string, int> make_temp_folder(std::string_view name_prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  if (!path.ends_with('/')) path += '/';
  path += name_prefix;
  path += "XXXXXX";
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  if (::mkdtemp(path.data()) == nullptr) return std::unexpected(errno);
  return path;
}

}  // namespace vantrel::fs
