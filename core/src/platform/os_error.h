#pragma once

#include <string>

namespace vantrel::platform {

// The one place where an OS error number becomes text, so every message reads the same way:
// "No such file or directory (os error 2)". Thread-safe (uses strerror_r).
std::string os_error_text(int error_number);

}  // namespace vantrel::platform
