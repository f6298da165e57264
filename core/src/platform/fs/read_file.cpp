#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"

namespace vantrel::fs {

std::string ReadError::describe() const {
  if (failure == ReadFailure::kOutside) return "the path leads outside the workspace folder";
  return os_error_text(error_number);
}

std::expected<int, ReadError> open_regular_file(const std::string& path, struct stat* info, Follow follow,
                                                const WorkspaceRoot* inside) {
  auto handle = inside != nullptr ? inside->open_inside(path, follow)
                                  : open_path(path, O_PATH | (follow == Follow::kNo ? O_NOFOLLOW : 0));
  if (!handle) {
    const bool outside = inside != nullptr && handle.error() == EXDEV;
    return std::unexpected(ReadError{outside ? ReadFailure::kOutside : ReadFailure::kMissing, handle.error()});
  }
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
  // Where /proc is not this process's own (a foreign mount in a sandbox), the link could name
  // another file: read only the inode that was checked.
  struct stat opened {};
  if (::fstat(*readable, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(*readable);
    return std::unexpected(ReadError{ReadFailure::kUnreadable, EIO});
  }
  if (info != nullptr) *info = st;
  return *readable;
}

namespace {

// Appends at most `limit` bytes of the regular file at `path` to `out`. With `read_on`, the
// first `head` bytes are read first and the rest only when read_on(those bytes) answers true.
// On failure `out` keeps its size.
std::expected<void, ReadError> append_up_to(const std::string& path, size_t limit, std::string& out,
                                            size_t head = 0,
                                            const std::function<bool(std::string_view)>* read_on = nullptr,
                                            struct stat* info = nullptr, const WorkspaceRoot* inside = nullptr) {
  struct stat st {};
  auto fd = open_regular_file(path, &st, Follow::kYes, inside);
  if (!fd) return std::unexpected(fd.error());
  const size_t start = out.size();
  size_t used = 0;
  int error = 0;
  // The size is a hint: the file may grow or shrink while it is read. One byte more than the
  // size lets the first pass see the end of the file.
  const size_t hint = static_cast<size_t>(st.st_size) + 1;
  size_t stop = read_on ? std::min(limit, head) : limit;  // where the current phase ends
  size_t want = std::min(stop, hint);
  bool asked = read_on == nullptr;
  while (error == 0) {
    if (used == want) {
      if (want == stop) {
        if (asked || stop == limit) break;
        asked = true;
        if (!(*read_on)(std::string_view(out.data() + start, used))) break;
        stop = limit;
        want = std::min(stop, std::max(hint, used));
        continue;
      }
      want = std::min(stop, want + std::max<size_t>(want, 4096));
    }
    bool at_end = false;
    // resize_and_overwrite: the bytes are read straight into the string, never zeroed first.
    out.resize_and_overwrite(start + want, [&](char* data, size_t) {
      while (used < want) {
        const ssize_t n = ::read(*fd, data + start + used, want - used);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (n == 0) {
          at_end = true;
          break;
        }
        used += static_cast<size_t>(n);
      }
      return start + used;
    });
    if (at_end) break;
  }
  ::close(*fd);
  if (error != 0) {
    out.resize(start);
    return std::unexpected(ReadError{ReadFailure::kUnreadable, error});
  }
  if (info != nullptr) *info = st;
  return {};
}

}  // namespace

std::expected<std::string, ReadError> read_regular_file(const std::string& path, size_t limit,
                                                        const WorkspaceRoot* inside) {
  std::string data;
  if (auto read = append_up_to(path, limit, data, 0, nullptr, nullptr, inside); !read) {
    return std::unexpected(read.error());
  }
  return data;
}

std::expected<void, ReadError> append_whole_file(const std::string& path, std::string& out, size_t head,
                                                 const std::function<bool(std::string_view)>& read_on,
                                                 struct stat* info, const WorkspaceRoot* inside) {
  return append_up_to(path, static_cast<size_t>(-1) / 2, out, head, &read_on, info, inside);
}

}  // namespace vantrel::fs
