#include "platform/fs/path_calls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel::fs {

bool is_system_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::expected<struct stat, int> stat_path(const std::string& path, Follow follow) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  struct stat st {};
  const int done = follow == Follow::kYes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (done != 0) return std::unexpected(errno);
  return st;
}

std::expected<struct stat, int> stat_at(int dir_fd, const std::string& name, Follow follow) {
  if (!is_system_path(name)) return std::unexpected(ENOENT);
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, follow == Follow::kYes ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  return st;
}

std::expected<int, int> open_path(const std::string& path, int flags) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

std::expected<void, int> remove_path(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<DIR*, int> open_dir_stream(const std::string& path) {
  auto fd = open_path(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  DIR* dir = ::fdopendir(*fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(*fd);
    return std::unexpected(error);
  }
  return dir;
}

std::expected<int, int> add_inotify_watch(int inotify_fd, const std::string& path, uint32_t mask) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  const int wd = ::inotify_add_watch(inotify_fd, path.c_str(), mask);
  if (wd < 0) return std::unexpected(errno);
  return wd;
}

}  // namespace vantrel::fs
