#pragma once

// Temporary files that a writer fills beside their final place and then renames over it.
// The writer holds its temporary file locked (flock) for as long as it uses it, so a file of
// such a name that no process holds locked is a leftover of a writer that was cut short (a
// kill, a crash, a file size limit) and may be removed.

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::fs {

// Creates a new file from `path_template`, whose last six characters are "XXXXXX" (mkostemp
// replaces them; mode 0600), and locks it for as long as the descriptor stays open. Answers
// the descriptor; `path_template` then holds the file's path. Fails with errno.
std::expected<int, int> create_locked_temp_file(std::string& path_template);

// Removes, in `folder`, the files named `name_prefix` followed by six characters (what
// create_locked_temp_file makes of "{folder}/{name_prefix}XXXXXX") that are regular files of
// this user which no process holds locked. One that a live writer holds stays; symbolic
// links and anything that is not a regular file are left alone and never opened for reading.
// Failures are ignored: a leftover that cannot be removed now is tried again next time.
void remove_stale_temp_files(const std::string& folder, std::string_view name_prefix);

}  // namespace vantrel::fs
