/*
 * Reads a file once and takes its bytes back out when the caller's test calls the head binary. The
 * verdict leaves the read through a callback, whose false answer ends append_whole_file early
 * without an error. The huge page advice stands apart and works only on a string's address range.
 */
#include "platform/fs/read_unless_binary.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace vantrel::fs {

std::expected<ReadUnlessBinary, ReadError> append_unless_binary(const std::string& path, std::string& out,
                                                                size_t head,
                                                                const std::function<bool(std::string_view)>& is_binary,
                                                                const WorkspaceRoot* inside) {
  ReadUnlessBinary result;
  bool asked = false;
  const size_t start = out.size();
  auto read = append_whole_file(
      path, out, head,
      [&](std::string_view first) {
        asked = true;
        result.binary = is_binary(first);
        return !result.binary;
      },
      &result.info, inside);
  if (!read) return std::unexpected(read.error());
  // A file no longer than the head was read whole without asking.
  if (!asked) result.binary = is_binary(std::string_view(out.data() + start, out.size() - start));
  // A refused head still counts as a successful read, so its bytes are in `out` and are cut off
  // here.
  if (result.binary) out.resize(start);
  return result;
}

std::expected<TextUnlessBinary, ReadError> read_text_unless_binary(
    const std::string& path, size_t head, const std::function<bool(std::string_view)>& is_binary,
    const WorkspaceRoot* inside) {
  TextUnlessBinary result;
  auto read = append_unless_binary(path, result.bytes, head, is_binary, inside);
  if (!read) return std::unexpected(read.error());
  // Assigns only the base part; `bytes` was filled in place.
  static_cast<ReadUnlessBinary&>(result) = *read;
  return result;
}

void advise_huge_pages(const std::string& buffer) {
  constexpr size_t kLargeText = 8 << 20;
  if (buffer.capacity() < kLargeText) return;
  constexpr uintptr_t kPage = 4096;
  // Rounded inwards to whole pages, since madvise needs an aligned start: data at 0x1010 gives
  // 0x2000. The 8 MiB minimum keeps `end` above `begin`.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.data()) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data()) + buffer.capacity()) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace vantrel::fs
