#pragma once

// The one place where path texts reach the system calls that take a path.
//
// The kernel reads a path up to its first NUL byte, so a text holding a NUL would arrive as a
// shorter path that names something else: "…/demo\0x" would be "…/demo", and a walk that
// appends entry names to it would list "…/demo" again at every level. A path text holding a
// NUL names nothing that exists: every call below fails for it with ENOENT, as the kernel
// does for a path that is not there, without making the system call. Callers therefore never
// check for a NUL themselves: the refusal, and its text (os_error_text(ENOENT)), is this one.
//
// Code outside platform/fs makes no path call of its own (scripts/check-path-calls.sh, run by
// CI, refuses one); what it needs is added here.
//
// Every function returns the errno value on failure and may be called from any thread.
// Descriptors are opened with O_CLOEXEC; the caller owns and closes them.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::fs {

// Whether a symbolic link at the end of the path is followed.
enum class Follow { kYes, kNo };

// True when `path` can reach the kernel as it is: it holds no NUL byte.
bool is_system_path(std::string_view path);

// stat (kYes) or lstat (kNo) of `path`.
std::expected<struct stat, int> stat_path(const std::string& path, Follow follow = Follow::kYes);

// fstatat of `name` in the open folder `dir_fd`.
std::expected<struct stat, int> stat_at(int dir_fd, const std::string& name, Follow follow);

// open(2) of `path` with `flags` (O_CLOEXEC added); answers the descriptor.
std::expected<int, int> open_path(const std::string& path, int flags);

// unlink(2) of `path`.
std::expected<void, int> remove_path(const std::string& path);

// A directory stream over the folder at `path` (symbolic links followed).
std::expected<DIR*, int> open_dir_stream(const std::string& path);

// rename(2) of `from` over `to`, then fsync(2) of the folder holding `to`, so that the new name
// survives a power cut. Some file systems refuse fsync on a folder: the rename is done either
// way, so only the rename can fail the call.
std::expected<void, int> rename_durably(const std::string& from, const std::string& to);

// Creates the folder `path` and every missing folder above it (mode 0777 less the umask). An
// existing folder is fine; anything else in the way fails with ENOTDIR or EEXIST.
std::expected<void, int> make_folders(const std::string& path);

// realpath(3): the absolute path of the existing `path`, every symbolic link resolved.
std::expected<std::string, int> real_path(const std::string& path);

// The real location of `path` whose end need not exist yet: real_path() of its longest leading
// part that exists, followed by the remaining parts as written ("." and empty parts dropped; a
// ".." among them stays as it is). A relative `path` is taken from the working folder.
std::expected<std::string, int> resolve_path(const std::string& path);

// readlink(2) of `path`: the text the symbolic link holds.
std::expected<std::string, int> read_link(const std::string& path);

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  mode_t type;  // the S_IFMT bits of the entry itself (a symbolic link is not followed)
};

// The entries of the folder at `path` (symbolic links to it followed), "." and ".." left out,
// in the order the file system gives them.
std::expected<std::vector<FolderEntry>, int> list_folder(const std::string& path);

// Removes `path` and, when it is a folder, everything in it (symbolic links are removed, never
// followed). A path that does not exist is no failure (a text holding a NUL still fails).
std::expected<void, int> remove_tree(const std::string& path);

// execv(2) of `program` with `args` (args[0] included): on success this process runs the new
// program and the call never returns; it returns only the errno value of a failure.
int replace_process_image(const std::string& program, const std::vector<std::string>& args);

// inotify_add_watch of `path` with `mask` on the inotify instance `inotify_fd`; answers the
// watch descriptor.
std::expected<int, int> add_inotify_watch(int inotify_fd, const std::string& path, uint32_t mask);

}  // namespace vantrel::fs
