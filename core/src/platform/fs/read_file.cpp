#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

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

// Appends at most `limit` bytes of the file at `path` to `out`. With `read_on`, the first `head`
// bytes are read first and the rest only when read_on(those bytes) answers true. On failure
// `out` keeps its size.
std::expected<void, std::string> append_up_to(const std::string& path, size_t limit, std::string& out,
                                              size_t head = 0,
                                              const std::function<bool(std::string_view)>* read_on = nullptr) {
  struct stat st {};
  auto fd = open_regular(path, st);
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
    return std::unexpected(os_error_text(error));
  }
  return {};
}

std::expected<std::string, std::string> read_up_to(const std::string& path, size_t limit) {
  std::string data;
  if (auto read = append_up_to(path, limit, data); !read) return std::unexpected(read.error());
  return data;
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  return read_up_to(path, static_cast<size_t>(-1) / 2);
}

std::expected<void, std::string> append_whole_file(const std::string& path, std::string& out, size_t head,
                                                   const std::function<bool(std::string_view)>& read_on) {
  return append_up_to(path, static_cast<size_t>(-1) / 2, out, head, &read_on);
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
