#pragma once

// The folder watcher of an open workspace: watches the folder recursively, drops the changes
// that the workspace ignore rules exclude, collects the others per path and, once 500 ms
// pass without a further change, emits them to the window as one "files-changed-event".
//
// Threads: start/stop run on command tasks; the change handler runs on the platform
// watcher's own thread; each started watch has at most one debounce thread waiting (a
// detached thread that ends after its batch). A replaced or stopped watch stops reporting,
// but a debounce thread it already started still waits out the quiet period and emits.
//
// Lock order: `pending_events` before `last_event_time` and before `debounce_thread`;
// `last_event_time` and `debounce_thread` are never held together; `WatcherState` is held
// alone. No lock is held while printing, logging or emitting.
//
// A mutex left poisoned (its holder ended by an exception) is fatal to whoever meets it: the
// command task (start/stop throw sync::PoisonedLock), the debounce thread (it ends without
// emitting) or, for the change handler, the whole program (it aborts).

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/app_handle.h"
#include "platform/fs_watcher/fs_watcher.h"
#include "platform/gitignore/gitignore_matcher.h"
#include "platform/sync/poisonable_mutex.h"

namespace vantrel::services::watcher_service {

// The category the platform watcher gave a change; only this category is kept per path.
using WatcherKind = fs_watcher::EventKind;

// One reported change.
struct FileChangeEvent {
  std::string path;  // the changed path, invalid UTF-8 replaced by U+FFFD
  std::string kind;  // "create", "modify", "remove" or "other"

  bool operator==(const FileChangeEvent&) const = default;
};

// "create", "modify", "remove"; "other" for any, access and other.
const char* kind_text(WatcherKind kind);
// The event of a recorded (path bytes, kind) entry.
FileChangeEvent make_file_change_event(const std::string& path, WatcherKind kind);
// {"path": ..., "kind": ...} with the keys in this order.
nlohmann::ordered_json to_json(const FileChangeEvent& event);

// Where the watcher's plain lines go (each call is one line, without its line end).
// standard_console() writes them to standard output and standard error, one write per line.
struct Console {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};
Console standard_console();

// The state of one watch, created afresh by every start; owned by the change handler and
// shared with the debounce threads it starts.
struct WatchContext {
  WatchContext(AppHandle window, std::string root_path, gitignore::GitignoreMatcher ignore_matcher,
               Console console);
  ~WatchContext();  // detaches a thread handle left in `debounce_thread` by a failed thread

  const AppHandle window;                               // only its event emitter is used
  const std::string root_path;                          // exactly as passed to the start
  const gitignore::GitignoreMatcher ignore_matcher;     // built once at the start
  const std::chrono::milliseconds debounce_duration{500};
  const Console console;
  // The changes recorded since the last batch: one entry per path as the watcher gave it.
  sync::PoisonableMutex<std::unordered_map<std::string, WatcherKind>> pending_events{"pending_events"};
  // The start time, then the time of the latest recorded change.
  sync::PoisonableMutex<std::chrono::steady_clock::time_point> last_event_time{"last_event_time",
                                                                               std::chrono::steady_clock::now()};
  // The debounce thread waiting for this context, if any.
  sync::PoisonableMutex<std::optional<std::thread>> debounce_thread{"debounce_thread"};
};

// The change handler of a watch: one call per change delivered by the platform watcher, on
// its thread. An error prints "Watch error: {diagnostic}" to the error console; a change
// records its paths that the ignore rules keep and starts the debounce thread if none waits.
void handle_change(const std::shared_ptr<WatchContext>& context,
                   const std::expected<fs_watcher::Event, fs_watcher::Error>& change);

// The body of a debounce thread: waits until `debounce_duration` has passed since the last
// recorded change (checking every fifth of it), takes the pending changes and emits them.
void run_debounce(std::shared_ptr<WatchContext> context);

// A running watch: the platform watcher bound to the change handler of `context`.
// Destroying it releases the watcher, which stops the watch; the context lives on while a
// debounce thread still holds it.
struct RunningWatcher {
  std::unique_ptr<fs_watcher::Watcher> watcher;
  std::shared_ptr<WatchContext> context;
};

// The managed state: a mutex around the running watcher, if any. Releasing a watcher (by a
// stop, a replacement or the state's destruction) stops its watch.
class WatcherState {
 public:
  explicit WatcherState(Console console = standard_console());

  const Console& console() const { return console_; }
  sync::PoisonableMutex<std::optional<RunningWatcher>>& watcher() { return watcher_; }

  // The folder being watched, exactly as its start was given it, or nullopt when no watch
  // runs: the folder of the open workspace, to which token counting confines its reads.
  // Throws sync::PoisonedLock when the state's mutex is poisoned. Any thread.
  std::optional<std::string> watched_folder();

 private:
  Console console_;
  sync::PoisonableMutex<std::optional<RunningWatcher>> watcher_{"WatcherState"};
};

// Starts a recursive watch of the folder `path` (taken exactly as given) and stores it in
// `state`, releasing a running watcher. Fails, leaving `state` as it was, with
// "Not a directory: {path}", the error text of build_ignore_list,
// "Failed to create file watcher: {error}" or
// "Failed to start watching directory '{path}': {error}".
// Throws sync::PoisonedLock when the state's mutex is poisoned.
std::expected<void, std::string> start_watcher_internal(const AppHandle& window, const std::string& path,
                                                        WatcherState& state);

// Takes the running watcher out of `state`, prints "Stopped file watcher." (or "No active
// file watcher to stop." when none ran) and releases it. Never fails.
// Throws sync::PoisonedLock when the state's mutex is poisoned.
std::expected<void, std::string> stop_watcher_internal(WatcherState& state);

// The command bodies. Each answers null on success, the error text otherwise.
// "start_watching_command": argument "dirPath"; the shell passes the calling window and the
// state. "stop_watching_command": no argument.
std::expected<void, std::string> start_watching_command(const AppHandle& window, const std::string& dir_path,
                                                        WatcherState& state);
std::expected<void, std::string> stop_watching_command(WatcherState& state);

}  // namespace vantrel::services::watcher_service
