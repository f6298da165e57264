#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/store/store_error.h"

namespace vantrel::store {

// The start of the name of the temporary files that write_file_atomically uses for the file
// named `file_name`: ".{file_name}.tmp-", followed by six random characters.
std::string temp_file_prefix(std::string_view file_name);

// Replaces `file` with `contents` so that, whatever happens (a crash, SIGKILL, a full disk),
// `file` holds either its old content or the new one, never a mix or a prefix:
// the parent folder is created if missing, the bytes go to a new temporary file in the same
// folder (".{name}.tmp-XXXXXX", mode 0600), which is flushed to disk with fsync and then
// renamed over `file`; finally the folder itself is synced so the rename survives a power cut.
// On failure the temporary file is removed and `file` is untouched. Thread-safe for distinct
// files; callers serialise writes of one file themselves. The temporary file stays locked
// (fs::TempFile) until it has been renamed, so that a leftover of a write that
// was cut short can be told from one in use: see remove_stale_temp_files.
std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// The same with the contents given in pieces, written one after the other, so that a caller
// holding large parts elsewhere need not join them into one text first.
std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file,
                                                      std::span<const std::string_view> pieces);

}  // namespace vantrel::store
