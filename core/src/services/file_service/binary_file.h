#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/read_unless_binary.h"

namespace vantrel::services::file_service {

// How many leading bytes the binary test looks at.
inline constexpr size_t kBinaryInspectionWindow = 2048;

// True when the file at `path` is taken as binary: a NUL among its first 2048 bytes, or more
// than 10 % control bytes (1-31 except tab, line feed, carriage return) among them. A file that
// cannot be read (missing, a folder, unreadable, not a regular file such as a FIFO) counts as
// binary too. An empty file is not binary. Reads only the inspected window. Any thread.
bool is_likely_binary_file(const std::string& path);

// The same test on bytes already read; only the first 2048 of `content` are looked at.
bool is_likely_binary_content(std::string_view content);

// The file at `path` read once for counting: its bytes, unless the test above, applied to the
// head of those same bytes, finds it binary (`binary` set, nothing kept, the rest never read).
// Fails with the read's error when it cannot be read, which the counting takes as binary too.
// With `inside`, only a file inside that workspace folder is read: a path elsewhere, or one
// whose links lead out of it, fails with fs::ReadFailure::kOutside. Also gives the metadata of
// the file read. Any thread.
std::expected<fs::TextUnlessBinary, fs::ReadError> read_unless_binary(const std::string& path,
                                                                      const fs::WorkspaceRoot* inside = nullptr);

// The same appended to `out` (the export reads each file straight into its text).
std::expected<fs::ReadUnlessBinary, fs::ReadError> append_unless_binary(const std::string& path, std::string& out,
                                                                        const fs::WorkspaceRoot* inside = nullptr);

}  // namespace vantrel::services::file_service
