#include "platform/fs_watcher/fs_watcher.h"

#include <dirent.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/fs/path_calls.h"

namespace vantrel::fs_watcher {
namespace {

// Folders below the root: no IN_OPEN / IN_CLOSE_* (our own reads would come back as changes,
// and IN_CLOSE_WRITE after IN_MODIFY would hide the modification), never through a link.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The root may be a link to a folder, and is the only folder whose own removal or rename is
// reported (for the others the parent's watch reports it).
constexpr uint32_t kRootMask = (kFolderMask & ~IN_DONT_FOLLOW) | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr int kRenameGraceMs = 10;

bool is_same_or_below(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string absolute_root(const std::string& path) {
  std::string root = path;
  if (root.empty() || root.front() != '/') {
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
    cwd.resize(std::strlen(cwd.c_str()));
    root = root.empty() ? cwd : cwd + "/" + root;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

struct Watcher::Impl {
  Handler handler;
  int inotify_fd = -1;
  int wake_fd = -1;  // an eventfd written once by the destructor
  std::atomic<bool> stopping{false};
  std::thread thread;

  // Set by watch() before the thread starts, then touched by the thread alone.
  bool started = false;
  std::string root;
  bool recursive = true;
  int root_wd = -1;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> folder path
  // A folder seen leaving by IN_MOVED_FROM whose IN_MOVED_TO has not come yet. The kernel
  // queues the two sides of a rename one right after the other, so if the next notification
  // is not the other side, the folder left the tree: its watches go before that next
  // notification is handled, so nothing done to it later is reported under its old path.
  struct MovedFrom {
    uint32_t cookie;
    std::string path;
  };
  std::optional<MovedFrom> moved_from;
  std::vector<Error>* collected_errors = nullptr;  // set during watch(): errors wait for the thread
  std::vector<Error> early_errors;

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);  // frees every watch
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void emit(EventKind kind, ModifyKind modify, std::string path, bool rescan = false) {
    if (stopping.load(std::memory_order_relaxed)) return;
    Event event;
    event.kind = kind;
    event.modify = modify;
    event.rescan = rescan;
    event.paths.push_back(std::move(path));
    handler(event);
  }

  void report(Error error) {
    if (collected_errors != nullptr) {
      collected_errors->push_back(std::move(error));
    } else if (!stopping.load(std::memory_order_relaxed)) {
      handler(std::unexpected(std::move(error)));
    }
  }

  // Watches `start` (unless `watch_start` is false) and every folder below it. With
  // `synthesize`, reports every entry found below `start` as created: they may have appeared
  // before the watch of their folder existed. The watch limit is reported once per walk; a
  // walk that only adds watches stops there, a synthesizing walk still reports the entries.
  void walk(const std::string& start, bool synthesize, bool watch_start) {
    bool can_add = true;
    std::vector<std::pair<std::string, bool>> pending{{start, watch_start}};
    while (!pending.empty() && !stopping.load(std::memory_order_relaxed)) {
      auto [folder, add] = std::move(pending.back());
      pending.pop_back();
      if (add && can_add) {
        const auto wd = fs::add_inotify_watch(inotify_fd, folder, kFolderMask);
        if (wd) {
          folders[*wd] = folder;  // an inode watched before keeps its descriptor: the path moves
        } else if (wd.error() == ENOSPC) {
          report(error_from_errno(ENOSPC, {folder}));
          can_add = false;
          if (!synthesize) return;
        } else if (wd.error() == ENOENT || wd.error() == ENOTDIR) {
          continue;  // gone, or replaced by a file, since it was listed
        } else {
          report(error_from_errno(wd.error(), {folder}));
          continue;
        }
      }
      const auto opened = fs::open_dir_stream(folder);
      if (!opened) {
        if (opened.error() != ENOENT && opened.error() != ENOTDIR) report(error_from_errno(opened.error(), {folder}));
        continue;
      }
      DIR* dir = *opened;
      while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        std::string child = folder + "/" + name;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          const auto st = fs::stat_path(child, fs::Follow::kNo);
          is_folder = st && S_ISDIR(st->st_mode);
        }
        if (synthesize) emit(EventKind::kCreate, ModifyKind::kAny, child);
        if (is_folder) pending.emplace_back(std::move(child), true);
      }
      ::closedir(dir);
    }
  }

  // Rewrites the paths of `from` and the folders below it after a rename inside the tree:
  // their watches follow the inodes. Returns how many folders were renamed.
  size_t rename_subtree(const std::string& from, const std::string& to) {
    size_t renamed = 0;
    for (auto& [wd, path] : folders) {
      if (is_same_or_below(path, from)) {
        path = to + path.substr(from.size());
        ++renamed;
      }
    }
    return renamed;
  }

  // Removes the watches of `folder` and below: it left the tree, but inotify watches inodes,
  // so they would go on reporting under paths that no longer exist.
  void drop_subtree(const std::string& folder) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->first != root_wd && is_same_or_below(it->second, folder)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  // After a queue overflow: the lost notifications may have created, moved or removed
  // folders. Walk the tree again (a watched inode keeps its descriptor) and drop the watches
  // that the walk did not reach.
  void resync() {
    moved_from.reset();
    std::unordered_map<int, std::string> previous = std::move(folders);
    folders.clear();
    const auto wd = fs::add_inotify_watch(inotify_fd, root, kRootMask);
    if (wd) {
      root_wd = *wd;
      folders[*wd] = root;
      if (recursive) walk(root, false, false);
    } else {
      root_wd = -1;
      if (wd.error() != ENOENT && wd.error() != ENOTDIR) report(error_from_errno(wd.error(), {root}));
    }
    for (const auto& [old_wd, path] : previous) {
      if (!folders.contains(old_wd)) ::inotify_rm_watch(inotify_fd, old_wd);
    }
  }

  void settle_moved_from() {
    if (moved_from) drop_subtree(moved_from->path);
    moved_from.reset();
  }

  void handle(const inotify_event& ev, const char* name_bytes) {
    const uint32_t mask = ev.mask;
    if (moved_from && !((mask & IN_MOVED_TO) && ev.cookie == moved_from->cookie)) settle_moved_from();
    if (mask & IN_Q_OVERFLOW) {
      // Watch everything again first: whatever the consumer's rescan misses is then reported.
      resync();
      emit(EventKind::kOther, ModifyKind::kAny, root, true);
      return;
    }
    if (mask & IN_IGNORED) {  // the watch is gone: removed folder, unmount, or inotify_rm_watch
      folders.erase(ev.wd);
      if (ev.wd == root_wd) root_wd = -1;
      return;
    }
    const auto found = folders.find(ev.wd);
    if (found == folders.end()) return;  // a watch dropped a moment ago
    const bool self = ev.len == 0 || name_bytes[0] == '\0';
    const bool is_root = ev.wd == root_wd;
    // A subfolder's notifications about itself repeat what its parent's watch reports.
    if (self && !is_root && !(mask & IN_UNMOUNT)) return;
    const std::string path = self ? found->second : found->second + "/" + name_bytes;
    const bool is_folder = mask & IN_ISDIR;

    // Creation, removal, name, metadata, content: the order in which one notification's
    // changes are delivered, so that a modification among them is the last word on a path.
    if (mask & IN_CREATE) {
      emit(EventKind::kCreate, ModifyKind::kAny, path);
      if (is_folder && recursive) walk(path, true, true);
    }
    if (mask & (IN_DELETE | IN_DELETE_SELF | IN_UNMOUNT)) emit(EventKind::kRemove, ModifyKind::kAny, path);
    if (mask & IN_MOVED_FROM) {
      emit(EventKind::kModify, ModifyKind::kName, path);
      if (is_folder && recursive) moved_from = MovedFrom{ev.cookie, path};
    }
    if (mask & IN_MOVED_TO) {
      emit(EventKind::kModify, ModifyKind::kName, path);
      if (is_folder && recursive) {
        size_t renamed = 0;
        if (moved_from) {  // the other side of this rename (checked on entry)
          renamed = rename_subtree(moved_from->path, path);
          moved_from.reset();
        }
        if (renamed == 0) walk(path, true, true);  // moved in from outside, or never watched
      }
    }
    if (mask & IN_MOVE_SELF) emit(EventKind::kModify, ModifyKind::kName, path);
    if (mask & IN_ATTRIB) emit(EventKind::kModify, ModifyKind::kMetadata, path);
    if (mask & IN_MODIFY) emit(EventKind::kModify, ModifyKind::kData, path);
  }

  // Reads and handles everything queued, then settles a rename that found no other side.
  void drain(std::vector<char>& buffer) {
    while (!stopping.load(std::memory_order_relaxed)) {
      const ssize_t length = ::read(inotify_fd, buffer.data(), buffer.size());
      if (length < 0) {
        const int read_error = errno;
        if (read_error == EINTR) continue;
        if (read_error == EAGAIN && moved_from) {
          // The read may have come between the two sides of a rename: give the other side
          // a moment before deciding that the folder left the tree.
          pollfd fd{inotify_fd, POLLIN, 0};
          if (::poll(&fd, 1, kRenameGraceMs) > 0) continue;
        }
        if (read_error != EAGAIN) report(error_from_errno(read_error, {root}));
        break;
      }
      if (length == 0) break;
      for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(length);) {
        if (stopping.load(std::memory_order_relaxed)) return;
        inotify_event ev;
        std::memcpy(&ev, buffer.data() + at, sizeof ev);
        handle(ev, buffer.data() + at + sizeof ev);
        at += sizeof ev + ev.len;
      }
    }
    settle_moved_from();
  }

  void run() {
    for (auto& error : early_errors) report(std::move(error));
    early_errors.clear();
    // A name is at most NAME_MAX bytes; the kernel pads it to the event alignment.
    std::vector<char> buffer(kReadBufferSize);
    while (!stopping.load(std::memory_order_relaxed)) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        report(error_from_errno(errno, {root}));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) drain(buffer);
      if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    }
  }
};

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Watcher>, Error> Watcher::create(Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) {
    const int os_error = errno;
    if (os_error == EMFILE) {
      return std::unexpected(Error{ErrorKind::kInstanceLimit,
                                   "OS file watcher instance limit reached (raise fs.inotify.max_user_instances)",
                                   {},
                                   os_error});
    }
    return std::unexpected(error_from_errno(os_error, {}));
  }
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return std::unexpected(error_from_errno(errno, {}));
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

std::expected<void, Error> Watcher::watch(const std::string& path, RecursiveMode mode) {
  Impl& impl = *impl_;
  if (impl.started) {
    return std::unexpected(Error{ErrorKind::kGeneric, "This watcher already watches a folder", {path}, 0});
  }
  const std::string root = absolute_root(path);
  const auto wd = fs::add_inotify_watch(impl.inotify_fd, root, kRootMask);
  if (!wd) return std::unexpected(error_from_errno(wd.error(), {root}));

  impl.root = root;
  impl.recursive = mode == RecursiveMode::kRecursive;
  impl.root_wd = *wd;
  impl.folders[*wd] = root;
  impl.collected_errors = &impl.early_errors;
  if (impl.recursive) impl.walk(root, false, false);
  impl.collected_errors = nullptr;
  try {
    impl.thread = std::thread([&impl] { impl.run(); });
  } catch (const std::system_error& e) {
    for (const auto& [folder_wd, folder] : impl.folders) ::inotify_rm_watch(impl.inotify_fd, folder_wd);
    impl.folders.clear();
    impl.early_errors.clear();
    return std::unexpected(
        Error{ErrorKind::kGeneric, fmt::format("Cannot start the watcher thread: {}", e.what()), {root}, 0});
  }
  impl.started = true;
  return {};
}

Watcher::~Watcher() {
  impl_->stopping.store(true);
  if (impl_->thread.joinable()) {
    const uint64_t one = 1;
    while (::write(impl_->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    impl_->thread.join();
  }
}

}  // namespace vantrel::fs_watcher
