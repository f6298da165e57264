#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::domain {

// One file or folder of a walked workspace. A tree is a plain value owned by whoever holds it.
// Invariants kept by the walk and the filter: `children` is absent for files and either absent
// or non-empty for folders; each children list holds folders first, then files, each group in
// ascending byte order of `name`; `token_count` is only set on files and on the root.
struct FileTreeNode {
  std::string name{};  // last path component as UTF-8, "unknown" when it is not valid UTF-8
  std::string path{};  // root text as given + "/"-joined names, invalid UTF-8 replaced by U+FFFD
  std::optional<std::vector<FileTreeNode>> children{};
  bool is_directory = false;
  std::optional<uint64_t> token_count{};
  std::optional<uint64_t> last_modified{};  // whole seconds since the Unix epoch

  bool operator==(const FileTreeNode&) const = default;
};

// Appends the node's JSON: one compact object with the keys name, path, children,
// is_directory, token_count, last_modified in this order, absent values as null, non-ASCII
// text unescaped.
void append_json(std::string& out, const FileTreeNode& node);

// The JSON array of `nodes`, as the tree commands answer it.
std::string to_json(const std::vector<FileTreeNode>& nodes);

}  // namespace vantrel::domain
