#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::fs {

// Reads the whole regular file at `path` (symbolic links followed). Anything that is not a
// regular file (a folder, a FIFO, a socket, a device) fails without being read, so a FIFO never
// blocks the caller. Fails with the system's description of the problem.
std::expected<std::string, std::string> read_whole_file(const std::string& path);

// Appends the whole regular file at `path` to `out`, with the same rules as read_whole_file;
// the bytes are read straight into `out` (reserve it to spare reallocations). The first `head`
// bytes are read first and the rest only when `read_on`, given those bytes, answers true (a
// file of at most `head` bytes is read whole without asking): a caller can test the head of
// the very bytes it keeps and skip reading the rest of a file it refuses. On failure `out`
// keeps the size it had.
std::expected<void, std::string> append_whole_file(const std::string& path, std::string& out, size_t head,
                                                   const std::function<bool(std::string_view)>& read_on);

// Reads at most `limit` bytes from the start of the regular file at `path`, with the same
// rules as read_whole_file.
std::expected<std::string, std::string> read_file_head(const std::string& path, size_t limit);

// read_whole_file, then fails with kNotUtf8 when the bytes are not valid UTF-8.
std::expected<std::string, std::string> read_text_file(const std::string& path);

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace vantrel::fs
