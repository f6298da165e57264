#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/text/utf8.h"

namespace vantrel::fs {

std::string ReadError::describe() const { return os_error_text(error_number); }

std::expected<int, ReadError> open_regular_file(const std::string& path, struct stat* info, Follow follow) {
  auto handle = open_path(path, O_PATH | (follow == Follow::kNo ? O_NOFOLLOW : 0));
  if (!handle) return std::unexpected(ReadError{ReadFailure::kMissing, handle.error()});
  struct stat st {};
  if (::fstat(*handle, &st) != 0) {
    const int error = errno;
    ::close(*handle);
    return std::unexpected(ReadError{ReadFailure::kMissing, error});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(*handle);
    return std::unexpected(ReadError{ReadFailure::kNotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});
  }
  // An O_PATH descriptor cannot be read; its /proc link opens the same inode afresh, with the
  // permission check of a plain open.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", *handle);
  const auto readable = open_path(link, O_RDONLY | O_NOCTTY);
  ::close(*handle);
  if (!readable) return std::unexpected(ReadError{ReadFailure::kUnreadable, readable.error()});
  if (info != nullptr) *info = st;
  return *readable;
}

std::expected<std::string, ReadError> read_regular_file(const std::string& path, size_t limit) {
  struct stat st {};
  auto fd = open_regular_file(path, &st);
  if (!fd) return std::unexpected(fd.error());
  std::string data;
  // The size is a hint: the file may grow or shrink while it is read.
  const size_t capacity = std::min<size_t>(limit, static_cast<size_t>(st.st_size) + 1);
  data.resize(std::max<size_t>(capacity, 1));
  size_t used = 0;
  while (used < limit) {
    if (used == data.size()) data.resize(std::min(limit, data.size() * 2));
    const ssize_t n = ::read(*fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(*fd);
      return std::unexpected(ReadError{ReadFailure::kUnreadable, error});
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(*fd);
  data.resize(used);
  return data;
}

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error().describe());
  return std::move(*bytes);
}

std::expected<std::string, std::string> read_file_head(const std::string& path, size_t limit) {
  auto bytes = read_regular_file(path, limit);
  if (!bytes) return std::unexpected(bytes.error().describe());
  return std::move(*bytes);
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return bytes;
}

}  // namespace vantrel::fs
