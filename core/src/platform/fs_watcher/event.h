#pragma once

// What the recursive file watcher delivers to its handler: a change (a kind and the paths it
// concerns) or an error. Plain values, copied freely.

#include <string>
#include <vector>

namespace vantrel::fs_watcher {

// The category of a change.
enum class EventKind {
  kAny,     // unspecified
  kAccess,  // a read, open or close (the Linux watcher does not subscribe to these)
  kCreate,  // a path appeared (also a mount)
  kModify,  // content, metadata or name changed (see ModifyKind)
  kRemove,  // a path went away (also an unmount)
  kOther,   // anything else, among them a rescan request after lost notifications
};

// The finer kind of a kModify change.
enum class ModifyKind {
  kAny,
  kData,      // content written
  kMetadata,  // permissions, owner, times, links, extended attributes
  kName,      // renamed: each side of a rename is reported as its own kName change
};

struct Event {
  EventKind kind = EventKind::kAny;
  ModifyKind modify = ModifyKind::kAny;  // meaningful only for kModify
  // Set with kOther when the system dropped notifications (its queue overflowed): the watch
  // goes on, but the consumer should read the tree again. `paths` then holds the watched root.
  bool rescan = false;
  // Absolute paths as raw bytes (not necessarily UTF-8), formed from the watched root path
  // as it was given (made absolute, trailing slashes dropped) and the names below it.
  std::vector<std::string> paths;
};

enum class ErrorKind {
  kGeneric,        // a misuse or an unexpected failure; `message` says which
  kIo,             // an operating-system error on a path; `os_error` holds errno
  kPathNotFound,   // the path to watch does not exist
  kWatchLimit,     // the per-user limit of watches is reached (fs.inotify.max_user_watches)
  kInstanceLimit,  // the per-user limit of watcher instances is reached (fs.inotify.max_user_instances)
};

struct Error {
  ErrorKind kind = ErrorKind::kGeneric;
  std::string message;             // human-readable, without the paths
  std::vector<std::string> paths;  // the paths concerned, possibly none
  int os_error = 0;                // errno when the error came from the system, else 0

  // The message followed by the paths, e.g. `No such file or directory (os error 2) about
  // ["/x/y"]`; only the message when there is no path.
  std::string description() const;

  // A one-line structured form for logs and diagnostics, e.g.
  // `Error { kind: WatchLimit, message: "...", paths: ["/x/y"] }`. Paths and message are
  // quoted with `"`, `\`, control characters and bytes that are not UTF-8 escaped.
  std::string diagnostic() const;
};

// "Create", "Modify", ... and "WatchLimit", ...: the names used by diagnostic().
const char* kind_name(EventKind kind);
const char* kind_name(ErrorKind kind);

// An Error from an errno value: ENOENT gives kPathNotFound, ENOSPC kWatchLimit, EMFILE from
// inotify_init1 should be mapped by the caller; anything else kIo with the system's message.
Error error_from_errno(int os_error, std::vector<std::string> paths);

}  // namespace vantrel::fs_watcher
