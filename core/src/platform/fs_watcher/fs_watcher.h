#pragma once

// A recursive file-system watcher over Linux inotify.
//
// create(handler) -> watch(root, mode) -> destroy (the destructor) stops it.
//
// - Recursive: every folder below the root gets a watch; folders that appear later (created,
//   or moved or copied in with content already inside) get one too, and everything found
//   inside them is reported as created, which closes the race between a folder's creation
//   and its watch. Folders that go away (removed, moved out) lose theirs. Symbolic links are
//   reported but never followed below the root.
// - Kinds: creation, removal, modification of content (kData), of metadata (kMetadata) and
//   of name (kName, once for each side of a rename), other. Opening, reading and closing are
//   not subscribed to: the application's own reads must not come back as changes. When one
//   system notification covers several changes of a path they are delivered as separate
//   calls in the order creation, removal, name, metadata, content.
// - When the kernel queue overflows, notifications were lost: the watcher walks the tree
//   again so that no folder stays unwatched, then the handler gets kOther with `rescan` set
//   and the root as path; every change after that call is reported. The watch goes on.
// - Errors while the watch runs (the watch limit reached, a folder that cannot be watched or
//   listed) go to the handler; the watch goes on for the rest. One walk reports the watch
//   limit once, not once per folder.
// - Threads: the handler runs on the watcher's own thread, one call at a time, in the order
//   of the changes. It must not throw (an exception ends the program) and must not destroy
//   its own watcher.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/fs_watcher/event.h"

namespace vantrel::fs_watcher {

using Handler = std::function<void(const std::expected<Event, Error>&)>;

enum class RecursiveMode { kRecursive, kNonRecursive };

class Watcher {
 public:
  // Creates an idle watcher bound to `handler` (an inotify instance). Fails with
  // kInstanceLimit when fs.inotify.max_user_instances is reached, kIo otherwise.
  static std::expected<std::unique_ptr<Watcher>, Error> create(Handler handler);

  // Starts watching the folder `path` (symbolic links followed for the root itself) and
  // returns once every existing folder below it is watched, so that any change made after
  // the return is reported. A relative path is taken against the current directory.
  // Fails, watching nothing, when the root cannot be watched: kPathNotFound, kIo (not a
  // folder, permission), kWatchLimit. Problems below the root go to the handler instead.
  // A watcher watches one root; a second call fails with kGeneric.
  // Call from any thread but the handler's; not concurrently with itself.
  std::expected<void, Error> watch(const std::string& path, RecursiveMode mode);

  // Stops the thread promptly (after the handler call in progress, if any; no call after the
  // return) and frees every watch and descriptor. Must not run on the handler's thread.
  ~Watcher();

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  struct Impl;  // defined in the .cpp

 private:
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::fs_watcher
