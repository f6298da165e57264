#pragma once

#include <string>
#include <string_view>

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

}  // namespace vantrel::services::file_service
