#pragma once

// The workspace ignore rules: the root folder's own `.gitignore` followed by 23 fixed default
// patterns, and the one ignore test that the folder walk and the folder watcher share.

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/gitignore/gitignore_matcher.h"

namespace vantrel::services::file_service {

// The default patterns: an empty first line, then one pattern per line, each ending in a
// line feed. Added after the root `.gitignore`, so they win over any of its lines.
extern const std::string_view kDefaultIgnorePatterns;

// Builds the ignore matcher for the folder `root_text` (taken exactly as given).
// Reads `<root>/.gitignore` when anything exists there (following symbolic links; a folder
// counts). Problems with that file (unreadable, a folder, not UTF-8, malformed lines) are
// written as one warning "Warning: Failed to parse .gitignore: {problems}\n" to `warnings`
// (standard error by default), one line per problem, the control characters of the path and
// pattern texts they quote escaped as log lines escape them; the lines it accepted stay in
// force. Then adds the
// defaults. Fails only if a default line or the build is refused, with the matcher's text.
// Holds no state between calls; safe from any thread (writes to `warnings` are not
// serialised with other writers of the same stream beyond what the stream does).
std::expected<gitignore::GitignoreMatcher, std::string> build_ignore_list(std::string_view root_text);
std::expected<gitignore::GitignoreMatcher, std::string> build_ignore_list(std::string_view root_text,
                                                                          std::ostream& warnings);

// The path of `path` relative to `root`: `path` with the leading components of `root`
// removed, compared component by component (repeated '/' and "." components in the middle
// do not count). When `path` does not lie under `root` it is returned as it is; when it is
// `root` itself the result is empty.
std::string relative_to_root(std::string_view root, std::string_view path);

// The ignore test for a path the caller already knows relative to the root, with its
// folder flag: true exactly when the matcher answers kIgnore (a whitelisted path and a path
// no pattern matches are both kept). Only the path itself is asked about, never its parents.
bool is_ignored_entry(const gitignore::GitignoreMatcher& matcher, std::string_view relative_path, bool is_dir);

// The ignore test for a full path `path` below the workspace folder `root`: the relative
// path as relative_to_root() makes it, and the folder flag from the file system following
// symbolic links (false when it cannot be determined).
bool is_ignored(const gitignore::GitignoreMatcher& matcher, std::string_view root, std::string_view path);

}  // namespace vantrel::services::file_service
