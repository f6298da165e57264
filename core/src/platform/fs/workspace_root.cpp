#include "platform/fs/workspace_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/text/path_below.h"

namespace vantrel::fs {
namespace {

// Debian 12's glibc has no wrapper for openat2.
int sys_openat2(int dir_fd, const char* path, const open_how& how) {
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
}

// Set once the kernel has shown it has no usable openat2 (ENOSYS, or EINVAL/E2BIG for flags or
// a structure it does not know): every later open goes straight to the descriptor check.
std::atomic<bool> openat2_missing{false};

// The location the kernel gives for the open descriptor `fd` (its /proc/self/fd link).
std::expected<std::string, int> location_of(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return read_link(link);
}

bool lies_in(std::string_view location, std::string_view folder) {
  if (folder == "/") return location.starts_with('/');
  return location == folder ||
         (location.starts_with(folder) && location.size() > folder.size() && location[folder.size()] == '/');
}

}  // namespace

WorkspaceRoot::WorkspaceRoot(std::string root_text, Check check) : text_(std::move(root_text)), check_(check) {
  auto fd = open_path(text_, O_PATH | O_DIRECTORY);
  if (!fd) {
    open_error_ = fd.error();
    return;
  }
  fd_ = *fd;
  // Without /proc the location stays unknown and the descriptor check admits nothing.
  if (auto real = location_of(fd_)) real_ = std::move(*real);
}

WorkspaceRoot::~WorkspaceRoot() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> WorkspaceRoot::relative(std::string_view path) const {
  auto rest = text::path_below(text_, path);
  if (!rest) return std::nullopt;
  if (rest->empty()) rest->push_back('.');
  // "file/" names the file only when it is a folder: keep the slash for the kernel to judge.
  if (path.ends_with('/')) *rest += '/';
  return rest;
}

std::expected<int, int> WorkspaceRoot::open_inside(std::string_view path, Follow follow) const {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  const auto relative_path = relative(path);
  if (!relative_path) return std::unexpected(EXDEV);
  if (fd_ < 0) return std::unexpected(open_error_);

  if (check_ == Check::kKernelFirst && !openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (follow == Follow::kNo ? O_NOFOLLOW : 0);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    // EAGAIN: a rename or mount raced with the resolution of a "..", and the kernel could not
    // vouch for it. Ask again a few times, then let the descriptor decide.
    for (int attempt = 0; attempt < 4; ++attempt) {
      fd = sys_openat2(fd_, relative_path->c_str(), how);
      if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == ENOSYS || error == EINVAL || error == E2BIG) {
      // No openat2, or one that does not know these flags: decide by the descriptor from now on.
      openat2_missing.store(true, std::memory_order_relaxed);
    } else if (error != EXDEV && error != EAGAIN && error != EINTR && error != EPERM) {
      return std::unexpected(error);  // ENOENT, EACCES, ELOOP, ...: the same as any open
    }
    // EPERM: a sandbox's syscall filter may refuse openat2 itself; the plain open below meets
    // whatever a real refusal of this path would.
  }
  // Refused by the kernel (an absolute link may still lead back inside) or without openat2.
  return open_checked(*relative_path, follow);
}

std::expected<int, int> WorkspaceRoot::open_checked(const std::string& relative_path, Follow follow) const {
  int fd;
  do {
    fd = ::openat(fd_, relative_path.c_str(), O_PATH | O_CLOEXEC | (follow == Follow::kNo ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  const auto location = location_of(fd);
  if (real_.empty() || !location || !lies_in(*location, real_)) {
    ::close(fd);
    return std::unexpected(EXDEV);
  }
  return fd;
}

std::expected<struct stat, int> WorkspaceRoot::stat_inside(std::string_view path, Follow follow) const {
  auto fd = open_inside(path, follow);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  const int done = ::fstat(*fd, &st);
  const int error = errno;
  ::close(*fd);
  if (done != 0) return std::unexpected(error);
  return st;
}

}  // namespace vantrel::fs
