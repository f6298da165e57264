#pragma once

// The one place where path texts reach the system calls that take a path.
//
// The kernel reads a path up to its first NUL byte, so a text holding a NUL would arrive as a
// shorter path that names something else: "…/demo\0x" would be "…/demo", and a walk that
// appends entry names to it would list "…/demo" again at every level. A path text holding a
// NUL names nothing that exists: every call below fails for it with ENOENT, as the kernel
// does for a path that is not there, without making the system call.
//
// Every function returns the errno value on failure and may be called from any thread.
// Descriptors are opened with O_CLOEXEC; the caller owns and closes them.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

// inotify_add_watch of `path` with `mask` on the inotify instance `inotify_fd`; answers the
// watch descriptor.
std::expected<int, int> add_inotify_watch(int inotify_fd, const std::string& path, uint32_t mask);

}  // namespace vantrel::fs
