#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/path_calls.h"
#include "platform/fs/workspace_root.h"

namespace vantrel::fs {

// Why a regular file could not be read.
enum class ReadFailure {
  kMissing,     // the path cannot be looked up: nothing there, a broken link, a folder on the way
                // that cannot be searched, a path text holding a NUL
  kNotRegular,  // something is there but it is not a regular file (a folder, a FIFO, a device)
  kUnreadable,  // a regular file that cannot be opened or read (no permission, an I/O error)
  kOutside,     // read inside a workspace folder, the path lies elsewhere or leads out of it (a
                // symbolic link to a file outside, a ".." above it); error_number is EXDEV
};

struct ReadError {
  ReadFailure failure;
  int error_number;  // the errno value; EISDIR for a folder, EINVAL for another non-regular file

  // The system's description of `error_number` ("No such file or directory"); for kOutside,
  // "the path leads outside the workspace folder".
  std::string describe() const;
};

// Opens the regular file at `path` for reading and answers the descriptor, filling `info`
// with its metadata when given. With Follow::kNo a symbolic link at the end of the path is
// not followed and counts as not a regular file. The type is checked before anything is
// opened for reading: the path is opened with O_PATH, which reads nothing and never opens the
// object itself, the descriptor's metadata is read, and only a regular file is then reopened
// for reading through /proc/self/fd, so the very inode that was checked is the one read,
// whatever replaces the path meanwhile. A FIFO, a socket or a device is thus never opened: a
// writer blocked on a FIFO stays blocked and a device sees no open. Needs /proc mounted (without
// it every file is unreadable). With `inside`, the path is opened through that workspace
// folder (WorkspaceRoot::open_inside) and fails with kOutside when it is not inside it. The
// caller closes the descriptor.
std::expected<int, ReadError> open_regular_file(const std::string& path, struct stat* info = nullptr,
                                                Follow follow = Follow::kYes, const WorkspaceRoot* inside = nullptr);

// Reads at most `limit` bytes from the start of the regular file at `path`, opened as
// open_regular_file() opens it (through `inside` when given). Any thread.
std::expected<std::string, ReadError> read_regular_file(const std::string& path,
                                                        size_t limit = static_cast<size_t>(-1) / 2,
                                                        const WorkspaceRoot* inside = nullptr);

// Appends the whole regular file at `path` to `out`, opened as open_regular_file() opens it
// (through `inside` when given); the bytes are read straight into `out` (reserve it to spare
// reallocations). The first `head` bytes are read first and the rest only when `read_on`,
// given those bytes, answers true (a file of at most `head` bytes is read whole without
// asking): a caller can test the head of the very bytes it keeps and skip reading the rest of
// a file it refuses. The metadata of the file read goes to `info` when given. On failure `out`
// keeps the size it had.
std::expected<void, ReadError> append_whole_file(const std::string& path, std::string& out, size_t head,
                                                 const std::function<bool(std::string_view)>& read_on,
                                                 struct stat* info = nullptr, const WorkspaceRoot* inside = nullptr);

// The description of bytes that are not valid UTF-8 where a file was to be read as text.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace vantrel::fs
