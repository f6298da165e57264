#include "platform/store/store_error.h"

#include <fmt/format.h>

#include "platform/text/quoted_path.h"

namespace vantrel::store {

std::string StoreError::describe() const {
  switch (kind) {
    case Kind::kInvalidName:
      return fmt::format("invalid store name {}: {}", text::quote_path(path), message);
    case Kind::kSerialize:
      return fmt::format("cannot serialize store {}: {}", text::quote_path(path), message);
    case Kind::kIo:
      break;
  }
  return fmt::format("cannot {} {}: {}", operation, text::quote_path(path), message);
}

std::string StoreError::debug() const {
  switch (kind) {
    case Kind::kInvalidName:
      return fmt::format("InvalidName {{ name: {}, message: {} }}", text::quote_path(path), text::quote_path(message));
    case Kind::kSerialize:
      return fmt::format("Serialize {{ path: {}, message: {} }}", text::quote_path(path), text::quote_path(message));
    case Kind::kIo:
      break;
  }
  return fmt::format("Io {{ operation: {}, path: {}, code: {}, message: {} }}", text::quote_path(operation), text::quote_path(path),
                     os_error, text::quote_path(message));
}

}  // namespace vantrel::store
