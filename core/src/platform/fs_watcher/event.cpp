/*
 * Turns errno values into watcher errors and renders kinds and errors as text; error_from_errno
 * fills the fields that the two text forms of an Error later read.
 */
#include "platform/fs_watcher/event.h"

#include <fmt/format.h>

#include <cerrno>

#include "platform/fs/os_error.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"

namespace vantrel::fs_watcher {
namespace {

// The separator goes before each path but the first, so no paths give `[]` and two give `["/a",
// "/b"]`.
std::string quoted_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::quote_path(paths[i]);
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
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new kind is not handled.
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
  // Doubled braces are fmt's escape for literal ones.
  return fmt::format("Error {{ kind: {}, message: {}, paths: {} }}", kind_name(kind), text::quote_path(message),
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
    // inotify_add_watch uses ENOSPC for the watch limit; the system's own text would speak of a
    // full device.
    case ENOSPC:
      error.kind = ErrorKind::kWatchLimit;
      error.message = "OS file watch limit reached (raise fs.inotify.max_user_watches)";
      break;
    // EMFILE would become kIo here, so Watcher::create maps it to kInstanceLimit before calling.
    default:
      error.kind = ErrorKind::kIo;
      error.message = fmt::format("{} (os error {})", fs::os_error_text(os_error), os_error);
  }
  return error;
}

}  // namespace vantrel::fs_watcher
