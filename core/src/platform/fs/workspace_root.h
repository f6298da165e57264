#pragma once

// A workspace folder held open, so that the files read for it are the ones inside it.
//
// A workspace can carry a symbolic link that leads out of it ("notes.md -> /home/u/.ssh/id_rsa",
// "-> ../../secret", "-> /proc/self/status"); a cloned repository can. Reading such a path
// would put the target's bytes into the text made for pasting into a chat. Opening through a
// WorkspaceRoot answers, at open time and for the very object opened, whether the path leads to
// something inside the folder:
//
// - The path text must lie under the root text, compared component by component; the rest is
//   opened relative to the folder's descriptor, never by its full text again.
// - That open is openat2(2) with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS (Linux 5.6+): the
//   kernel follows links while it resolves the path and refuses (EXDEV) every step that leaves
//   the folder: a ".." above it, a link to an absolute path, a /proc magic link.
// - RESOLVE_BENEATH also refuses an absolute link whose target lies inside the folder. Such a
//   refusal, and every open where openat2 is missing (ENOSYS) or a sandbox refuses the call
//   itself (EPERM), is decided by the descriptor:
//   the path is opened (links followed), and the location the kernel gives for that open
//   descriptor (/proc/self/fd/N) must lie in the folder's own real location. The decision is
//   about the object that was opened, so renaming or relinking the path meanwhile cannot slip
//   another file past it.
//
// Only O_PATH descriptors are made here: they read nothing and never open the object itself,
// so a FIFO or a device reached this way sees no open (the reader then refuses anything that
// is not a regular file, see read_file.h).
//
// The folder is opened once, at construction; a WorkspaceRoot is read-only afterwards and may
// be shared by any number of threads.

#include <sys/stat.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/path_calls.h"

namespace vantrel::fs {

class WorkspaceRoot {
 public:
  // How a path that the kernel's confined open cannot settle is decided.
  enum class Check {
    kKernelFirst,     // openat2 first, the descriptor's location where it refuses or is missing
    kDescriptorOnly,  // the descriptor's location alone, as on a kernel without openat2
  };

  // Opens the folder at `root_text` (a symbolic link to a folder is followed). Never fails:
  // when the folder cannot be opened, every open below fails with that errno.
  explicit WorkspaceRoot(std::string root_text, Check check = Check::kKernelFirst);
  ~WorkspaceRoot();
  WorkspaceRoot(const WorkspaceRoot&) = delete;
  WorkspaceRoot& operator=(const WorkspaceRoot&) = delete;

  // The root text exactly as given.
  const std::string& text() const { return text_; }

  // The part of `path` below the root text (text::path_below: ".." kept as written), "." for the
  // root itself, with the trailing "/" of `path` kept. Nullopt when `path` does not start with the
  // root's components, or one is absolute and the other not.
  std::optional<std::string> relative(std::string_view path) const;

  // An O_PATH descriptor (O_CLOEXEC) for `path` when it lies under the root text and resolves
  // to something inside the folder; with Follow::kNo a link at the end is not followed. Fails
  // with ENOENT for a text holding a NUL, with EXDEV when the path lies elsewhere or leads out
  // of the folder, with the folder's open error when it could not be opened (for a path under
  // its text), and otherwise with the system's errno. The caller closes the descriptor. Any
  // thread.
  std::expected<int, int> open_inside(std::string_view path, Follow follow = Follow::kYes) const;

  // fstat of open_inside(path, follow): the metadata of what the path leads to inside the
  // folder, with the same failures.
  std::expected<struct stat, int> stat_inside(std::string_view path, Follow follow = Follow::kYes) const;

 private:
  // The descriptor check: `relative` opened from the folder by a plain openat, kept only when
  // the kernel places the opened object in the folder's real location.
  std::expected<int, int> open_checked(const std::string& relative, Follow follow) const;

  std::string text_;
  Check check_;
  int fd_ = -1;         // O_PATH descriptor of the folder, or -1
  int open_error_ = 0;  // why the folder could not be opened
  std::string real_;    // the folder's location as the kernel gives it for fd_
};

}  // namespace vantrel::fs
