#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <vector>

#include "domain/file_tree_node.h"
#include "platform/gitignore/gitignore_matcher.h"

namespace vantrel::services::tree_service {

// Walks the folder `path` (taken exactly as given, neither normalised nor made absolute) into
// a list holding one root node, under the workspace ignore rules (the root .gitignore and the
// default patterns). With `include_tokens`, every file node gets its token count and the root
// the sum of its direct file children's counts. Fails with the text the page shows; no partial
// tree survives a failure. Holds no state; any thread (it blocks the caller on file I/O).
std::expected<std::vector<domain::FileTreeNode>, std::string> get_file_tree(const std::string& path,
                                                                            bool include_tokens);

// The sorted nodes of folder `dir` under `root`: entries the matcher ignores are left out,
// folders are entered (never through a symbolic link), folders that end up empty are dropped,
// each level holds folders first, then files, by name bytes. A subfolder that is gone by the
// time it is opened (ENOENT, ENOTDIR: deleted or replaced by a file since its parent was
// listed) is left out of the tree. Fails with "Failed to read directory: {folder}: {error}" for
// the first folder that cannot be listed otherwise, and for `dir` itself gone.
// Walks with an explicit stack and one open folder at a time, so depth costs no C stack.
std::expected<std::vector<domain::FileTreeNode>, std::string> build_tree_sync(
    const std::string& dir, const std::string& root, const gitignore::GitignoreMatcher& matcher);

// The result of a metadata read: the metadata, or the errno of the failed read.
using Metadata = std::expected<struct stat, int>;

// Whole seconds since the Unix epoch of the metadata's modification time, or the error text
// ("Failed to get metadata: …", "System time is before UNIX EPOCH: …").
std::expected<uint64_t, std::string> get_last_modified_secs(const Metadata& metadata);

// Keeps only the file nodes whose path is in `selected` (exact bytes) and the folders above
// them, in place and in order; folders left without children are dropped.
void filter_tree_to_selected(std::vector<domain::FileTreeNode>& nodes, const std::vector<std::string>& selected);

// Whether `node` stays under the filter; a folder's children are filtered in place.
bool filter_node(domain::FileTreeNode& node, const std::unordered_set<std::string>& selected);

}  // namespace vantrel::services::tree_service
