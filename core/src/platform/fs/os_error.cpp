#include "platform/fs/os_error.h"

#include <cstring>

namespace vantrel::fs {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace vantrel::fs
