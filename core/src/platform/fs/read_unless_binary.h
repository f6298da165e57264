#pragma once

// One read of a file whose head decides whether the rest is wanted. Counting and the export
// test the head of the very bytes they then count or copy, so a file replaced meanwhile (a
// rename over it) can never pass the test with one content and be used with another.

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/read_file.h"

namespace vantrel::fs {

// What append_unless_binary() read.
struct ReadUnlessBinary {
  bool binary = false;  // `is_binary` answered true for the head: nothing was appended
  struct stat info {};  // the metadata of the file that was read, as it was opened
};

// Appends the regular file at `path` (opened as open_regular_file() opens it, symbolic links
// followed) to `out`, reading it once: `is_binary` is asked about its first `head` bytes, or
// about all of a shorter file; when it answers true the rest is not read and `out` keeps its
// size. With `inside` the file is opened through that workspace folder and fails with
// ReadFailure::kOutside when it is not inside it. Fails with the ReadError of the open or of a
// read; `out` then keeps its size too. Any thread.
std::expected<ReadUnlessBinary, ReadError> append_unless_binary(const std::string& path, std::string& out,
                                                                size_t head,
                                                                const std::function<bool(std::string_view)>& is_binary,
                                                                const WorkspaceRoot* inside = nullptr);

// The same into a string of its own: `bytes` holds the file, empty when it is binary.
struct TextUnlessBinary : ReadUnlessBinary {
  std::string bytes;
};
std::expected<TextUnlessBinary, ReadError> read_text_unless_binary(
    const std::string& path, size_t head, const std::function<bool(std::string_view)>& is_binary,
    const WorkspaceRoot* inside = nullptr);

// Advises the kernel to back the storage of `buffer` (its whole capacity) with huge pages when
// it holds 8 MiB or more: a large text that reads fill page by page then takes far fewer page
// faults. Only advice: the kernel may ignore it. Any thread.
void advise_huge_pages(const std::string& buffer);

}  // namespace vantrel::fs
