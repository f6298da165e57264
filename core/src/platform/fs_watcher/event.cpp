#include "platform/fs_watcher/event.h"

#include <fmt/format.h>

#include <cerrno>

#include "platform/fs/os_error.h"
#include "platform/text/utf8.h"

namespace vantrel::fs_watcher {
namespace {

// Quotes `bytes` between double quotes, escaping what would break a one-line diagnostic.
std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t cp = 0;
    size_t invalid = 0;
    const int len = text::decode_utf8(bytes, pos, cp, invalid);
    if (len == 0) {
      for (size_t i = 0; i < invalid; ++i) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos + i]));
      }
      pos += invalid;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          out.append(bytes.substr(pos, len));
        }
    }
    pos += len;
  }
  out += '"';
  return out;
}

std::string quoted_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(paths[i]);
  }
  out += ']';
  return out;
}

}  // namespace

const char* kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::kAny: return "Any";
    case EventKind::kAccess: return "Access";
    case EventKind::kCreate: return "Create";
    case EventKind::kModify: return "Modify";
    case EventKind::kRemove: return "Remove";
    case EventKind::kOther: return "Other";
  }
  return "Any";
}

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kGeneric: return "Generic";
    case ErrorKind::kIo: return "Io";
    case ErrorKind::kPathNotFound: return "PathNotFound";
    case ErrorKind::kWatchLimit: return "WatchLimit";
    case ErrorKind::kInstanceLimit: return "InstanceLimit";
  }
  return "Generic";
}

std::string Error::description() const {
  if (paths.empty()) return message;
  return fmt::format("{} about {}", message, quoted_list(paths));
}

std::string Error::diagnostic() const {
  return fmt::format("Error {{ kind: {}, message: {}, paths: {} }}", kind_name(kind), quoted(message),
                     quoted_list(paths));
}

Error error_from_errno(int os_error, std::vector<std::string> paths) {
  Error error;
  error.os_error = os_error;
  error.paths = std::move(paths);
  switch (os_error) {
    case ENOENT:
      error.kind = ErrorKind::kPathNotFound;
      error.message = "No path was found";
      break;
    case ENOSPC:
      error.kind = ErrorKind::kWatchLimit;
      error.message = "OS file watch limit reached (raise fs.inotify.max_user_watches)";
      break;
    default:
      error.kind = ErrorKind::kIo;
      error.message = fmt::format("{} (os error {})", fs::os_error_text(os_error), os_error);
  }
  return error;
}

}  // namespace vantrel::fs_watcher
