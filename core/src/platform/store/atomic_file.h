#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/store/store_error.h"

namespace vantrel::store {

// Replaces `file` with `contents` so that, whatever happens (a crash, SIGKILL, a full disk),
// `file` holds either its old content or the new one, never a mix or a prefix:
// the parent folder is created if missing, the bytes go to a new temporary file in the same
// folder (".{name}.tmp-XXXXXX", mode 0600), which is flushed to disk with fsync and then
// renamed over `file`; finally the folder itself is synced so the rename survives a power cut.
// On failure the temporary file is removed and `file` is untouched. Thread-safe for distinct
// files; callers serialise writes of one file themselves.
std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// The same with the contents given in pieces, written one after the other, so that a caller
// holding large parts elsewhere need not join them into one text first.
std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file,
                                                      std::span<const std::string_view> pieces);

}  // namespace vantrel::store
