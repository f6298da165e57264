#pragma once

#include <string>

namespace vantrel::fs {

// The system's description of an errno value ("No such file or directory"). The one place
// where OS error numbers become text, so every message reads the same way.
std::string os_error_text(int error_number);

}  // namespace vantrel::fs
