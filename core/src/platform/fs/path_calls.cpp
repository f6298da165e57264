/*
 * Wraps the system's path calls so that a failure comes back as an errno value in the result. Text
 * holding a NUL byte is refused with ENOENT before it reaches a system call. The small wrappers
 * carry the larger operations: listing a folder opens its stream through them, removing a tree
 * recurses over that listing, and resolving a path retries on ever shorter leading parts.
 * Descriptors and streams that are returned belong to the caller.
 */
#include "platform/fs/path_calls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vantrel::fs {

// A C string ends at its first NUL, so "a\0b" would reach the system as "a" and name another file.
// An empty path passes this test.
bool is_system_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::expected<struct stat, int> stat_path(const std::string& path, Follow follow) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  struct stat st {};
  const int done = follow == Follow::kYes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (done != 0) return std::unexpected(errno);
  return st;
}

std::expected<struct stat, int> stat_at(int dir_fd, const std::string& name, Follow follow) {
  if (!is_system_path(name)) return std::unexpected(ENOENT);
  struct stat st {};
  // A relative name is looked up in dir_fd; the system ignores dir_fd when the name is absolute.
  if (::fstatat(dir_fd, name.c_str(), &st, follow == Follow::kYes ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  return st;
}

// No mode is passed to open, so flags must not ask for a file to be created.
std::expected<int, int> open_path(const std::string& path, int flags) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  int fd;
  // A signal can interrupt the open, in which case it is simply tried again. O_CLOEXEC keeps the
  // descriptor from leaking into a program started by exec.
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

std::expected<void, int> remove_path(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<DIR*, int> open_dir_stream(const std::string& path) {
  auto fd = open_path(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  // On success the stream owns the descriptor, and closedir closes both. On failure the descriptor
  // is still ours to close.
  DIR* dir = ::fdopendir(*fd);
  if (dir == nullptr) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(*fd);
    return std::unexpected(error);
  }
  return dir;
}

// Replaces an existing file at `to` in one step. The contents of `from` are not synced here, so a
// caller that needs them on disk must do that beforehand.
std::expected<void, int> rename_durably(const std::string& from, const std::string& to) {
  if (!is_system_path(from) || !is_system_path(to)) return std::unexpected(ENOENT);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  // The new name is recorded in the folder, so the folder is what gets synced: "a/b" gives "a",
  // "/b" gives "/" and "b" gives ".".
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  if (auto dir = open_path(folder, O_RDONLY | O_DIRECTORY)) {
    ::fsync(*dir);
    ::close(*dir);
  }
  return {};
}

std::expected<void, int> make_folders(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  if (const auto st = stat_path(path); st && S_ISDIR(st->st_mode)) return {};  // the usual case
  // Each leading part in turn, so a missing parent is made before its child.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // For "/a/b" the parts are "/a" and then "/a/b": the search starts at index 1 to pass the root
    // slash, and npos makes substr take the whole path.
    const std::string part = path.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    if (end == std::string::npos) break;
  }
  // EEXIST was accepted above even if a plain file holds the name, so the end result is checked to
  // be a folder.
  const auto st = stat_path(path);
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return std::unexpected(ENOTDIR);
  return {};
}

std::expected<std::string, int> real_path(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  // Given a null buffer, realpath allocates the answer, which is why it is freed after copying.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::unexpected(errno);
  std::string answer(real);
  std::free(real);
  return answer;
}

// Unlike real_path, accepts a path whose last parts do not exist. If only "/a" exists and links to
// "/data", "/a/new/x" fails twice, then "/a" resolves and the answer is "/data/new/x".
std::expected<std::string, int> resolve_path(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  std::string absolute = path;
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::unexpected(errno);
    absolute = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  for (size_t start = 0; start <= absolute.size();) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  // The longest leading part that exists; "/" always does.
  for (size_t known = parts.size();; --known) {
    std::string leading;
    for (size_t i = 0; i < known; ++i) leading += "/" + parts[i];
    auto real = real_path(leading.empty() ? "/" : leading);
    if (real) {
      for (size_t i = known; i < parts.size(); ++i) *real += (real->ends_with('/') ? "" : "/") + parts[i];
      return real;
    }
    // Only a missing part, or a non-folder in the middle, justifies a shorter try. Stopping at 0
    // also keeps the unsigned counter from wrapping.
    if ((real.error() != ENOENT && real.error() != ENOTDIR) || known == 0) return std::unexpected(real.error());
  }
}

std::expected<std::string, int> read_link(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    // readlink cuts long targets without saying so, so only an answer shorter than the buffer is
    // known to be whole: 256 bytes in 256 leads to a retry with 512.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut short: read again into more room
  }
}

namespace {

mode_t type_of(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    // 0 means the kind is unknown and makes list_folder look it up.
    default: return 0;
  }
}

}  // namespace

// Entries keep the order the system gives, unsorted. An error midway discards those already read.
std::expected<std::vector<FolderEntry>, int> list_folder(const std::string& path) {
  auto stream = open_dir_stream(path);
  if (!stream) return std::unexpected(stream.error());
  DIR* dir = *stream;
  std::vector<FolderEntry> entries;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before every call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    mode_t type = type_of(entry->d_type);
    // Some file systems leave the kind out of the listing: ask for it.
    if (type == 0) {
      // Links are reported as links. If the lookup fails, the entry stays in the list with kind 0.
      if (auto st = stat_at(::dirfd(dir), std::string(name), Follow::kNo)) type = st->st_mode & S_IFMT;
    }
    entries.push_back({std::string(name), type});
  }
  ::closedir(dir);
  if (error != 0) return std::unexpected(error);
  return entries;
}

std::expected<void, int> remove_tree(const std::string& path) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  // Not following links matters here: a link to a folder is unlinked itself, and the folder it
  // points to is not entered.
  const auto st = stat_path(path, Follow::kNo);
  if (!st) return st.error() == ENOENT ? std::expected<void, int>{} : std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) {
    auto removed = remove_path(path);
    if (!removed && removed.error() != ENOENT) return removed;
    return {};
  }
  // The listing is complete and its stream closed before recursing, so deep trees do not pile up
  // open descriptors.
  auto entries = list_folder(path);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    // The first failure ends the removal, and what was deleted before it stays deleted.
    if (auto removed = remove_tree(path + "/" + entry.name); !removed) return removed;
  }
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

// Returns only on failure, since a successful execv never comes back. `args` must include the
// program's own name as its first element, because nothing is added in front.
int replace_process_image(const std::string& program, const std::vector<std::string>& args) {
  if (!is_system_path(program)) return ENOENT;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return errno;
}

std::expected<int, int> add_inotify_watch(int inotify_fd, const std::string& path, uint32_t mask) {
  if (!is_system_path(path)) return std::unexpected(ENOENT);
  // Watching the same file again on one inotify descriptor returns the same watch number, and the
  // new mask replaces the old one unless IN_MASK_ADD is set.
  const int wd = ::inotify_add_watch(inotify_fd, path.c_str(), mask);
  if (wd < 0) return std::unexpected(errno);
  return wd;
}

}  // namespace vantrel::fs
