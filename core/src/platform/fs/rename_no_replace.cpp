/*
 * Renames with one kernel call that refuses a taken target, or by lookup and plain rename where
 * that is unsupported.
 */
#include "platform/fs/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/fs/path_calls.h"

namespace vantrel::fs {

std::expected<void, int> rename_no_replace(const std::string& from, const std::string& to) {
  if (!is_system_path(from) || !is_system_path(to)) return std::unexpected(ENOENT);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL also comes from moving a folder into itself; the plain rename then fails with it again.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  // The file system (or an old kernel) does not know the flag.
  if (const auto there = stat_path(to, Follow::kNo); there || there.error() != ENOENT) {
    return std::unexpected(there ? EEXIST : there.error());
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace vantrel::fs
