#include "services/file_service/binary_file.h"

#include "platform/fs/read_file.h"

namespace vantrel::services::file_service {

bool is_likely_binary_content(std::string_view content) {
  const size_t n = std::min(content.size(), kBinaryInspectionWindow);
  size_t control = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(content[i]);
    if (byte == 0) return true;
    if (byte < 32 && byte != '\t' && byte != '\n' && byte != '\r') ++control;
  }
  // For an empty file this is 0/0, NaN, which is not greater than 0.1.
  return static_cast<double>(control) / static_cast<double>(n) > 0.1;
}

bool is_likely_binary_file(const std::string& path) {
  // Bytes past the window cannot change the answer, so only the window is read.
  auto head = fs::read_regular_file(path, kBinaryInspectionWindow);
  if (!head) return true;
  return is_likely_binary_content(*head);
}

std::expected<fs::TextUnlessBinary, fs::ReadError> read_unless_binary(const std::string& path,
                                                                      const fs::WorkspaceRoot* inside) {
  return fs::read_text_unless_binary(path, kBinaryInspectionWindow, is_likely_binary_content, inside);
}

std::expected<fs::ReadUnlessBinary, fs::ReadError> append_unless_binary(const std::string& path, std::string& out,
                                                                        const fs::WorkspaceRoot* inside) {
  return fs::append_unless_binary(path, out, kBinaryInspectionWindow, is_likely_binary_content, inside);
}

}  // namespace vantrel::services::file_service
