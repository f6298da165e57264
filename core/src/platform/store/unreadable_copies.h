#pragma once

// A store file that could not be read is opened as an empty store, and its next save would
// replace it. Before that save the file is kept aside, renamed beside itself to a name that
// says why ("settings.dat.unreadable-20261218T101500Z", the time of keeping in UTC), so the
// user's data is never replaced without a copy and a log line. Only the newest
// kKeptUnreadableCopies copies of one file are kept.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/store_error.h"

namespace vantrel::store {

inline constexpr size_t kKeptUnreadableCopies = 3;

// A store file found unusable at its opening: why, and which file it was (its device and
// inode, when they could be read), so that a save keeps aside only that very file, not one
// that another program put in its place since.
struct UnreadableFile {
  std::string reason;  // "not a JSON object", "Permission denied", "not a regular file", ...
  std::optional<std::pair<dev_t, ino_t>> identity;
};

// The name of the copy of the file named `file_name` kept at `when`:
// "{file_name}.unreadable-YYYYMMDDTHHMMSSZ".
std::string unreadable_copy_name(std::string_view file_name, std::chrono::system_clock::time_point when);

// Renames the entry `file` (whatever its kind: a regular file, a FIFO, a device node, a looping
// symbolic link; a folder is never moved) to its copy name in its own folder, then removes the
// oldest copies of `file` beyond kKeptUnreadableCopies (failures to remove are ignored). Copies
// kept within one second get a counter ("-2", "-3", ...) above the highest of that second, so
// they stay in the order of keeping; names that are not such copies are never removed.
// Answers the copy's path, or nullopt when there was nothing to keep: no entry at `file`, a
// folder, or an entry other than `unreadable`'s (by identity). Fails with a kIo error when the
// rename is refused; then nothing was moved, and the caller must not write over `file`. Any
// thread; callers serialise the keeping of one file.
std::expected<std::optional<std::string>, StoreError> keep_unreadable_aside(const std::string& file,
                                                                            const UnreadableFile& unreadable,
                                                                            std::chrono::system_clock::time_point when);

}  // namespace vantrel::store
