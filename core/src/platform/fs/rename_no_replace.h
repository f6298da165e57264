#pragma once

#include <expected>
#include <string>

namespace vantrel::fs {

// Renames the entry `from` (a file of any kind, a symbolic link itself, not followed) to `to`
// in one step, failing with EEXIST instead of replacing anything already at `to`
// (renameat2 with RENAME_NOREPLACE). On a file system that cannot rename that way, `to` is
// looked up first and a plain rename follows: only a name taken between the two steps is then
// replaced. Fails with the errno value; any thread.
std::expected<void, int> rename_no_replace(const std::string& from, const std::string& to);

}  // namespace vantrel::fs
