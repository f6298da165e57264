#include "platform/store/store_error.h"

#include <fmt/format.h>

namespace vantrel::store {
namespace {

// A value of debug(): double-quoted, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string StoreError::describe() const {
  switch (kind) {
    case Kind::kInvalidName:
      return fmt::format("invalid store name {}: {}", quoted(path), message);
    case Kind::kSerialize:
      return fmt::format("cannot serialize store {}: {}", quoted(path), message);
    case Kind::kIo:
      break;
  }
  return fmt::format("cannot {} {}: {}", operation, quoted(path), message);
}

std::string StoreError::debug() const {
  switch (kind) {
    case Kind::kInvalidName:
      return fmt::format("InvalidName {{ name: {}, message: {} }}", quoted(path), quoted(message));
    case Kind::kSerialize:
      return fmt::format("Serialize {{ path: {}, message: {} }}", quoted(path), quoted(message));
    case Kind::kIo:
      break;
  }
  return fmt::format("Io {{ operation: {}, path: {}, code: {}, message: {} }}", quoted(operation), quoted(path),
                     os_error, quoted(message));
}

}  // namespace vantrel::store
