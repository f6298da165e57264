#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/os_error.h"
#include "platform/text/utf8.h"

namespace vantrel::fs {
namespace {

// Opens `path` for reading without blocking on FIFOs and checks that it is a regular file.
std::expected<int, std::string> open_regular(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // Regular files ignore O_NONBLOCK, but clear it so reads behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::string> read_up_to(const std::string& path, size_t limit) {
  struct stat st {};
  auto fd = open_regular(path, st);
  if (!fd) return std::unexpected(fd.error());
  std::string data;
  // The size is a hint: the file may grow or shrink while it is read.
  size_t capacity = std::min<size_t>(limit, static_cast<size_t>(st.st_size) + 1);
  data.resize(std::max<size_t>(capacity, 1));
  size_t used = 0;
  while (used < limit) {
    if (used == data.size()) data.resize(std::min(limit, data.size() * 2));
    const ssize_t n = ::read(*fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(*fd);
      return std::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(*fd);
  data.resize(used);
  return data;
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  return read_up_to(path, static_cast<size_t>(-1) / 2);
}

std::expected<std::string, std::string> read_file_head(const std::string& path, size_t limit) {
  return read_up_to(path, limit);
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return bytes;
}

}  // namespace vantrel::fs
