#include "platform/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace vantrel::platform {
namespace {

// strerror_r has two signatures; these overloads pick whichever the C library declares.
[[maybe_unused]] const char* pick(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* pick(const char* result, const char*) { return result; }

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* text = pick(strerror_r(error_number, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return fmt::format("Unknown error (os error {})", error_number);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace vantrel::platform
