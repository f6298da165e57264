#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_tree_node.h"
#include "platform/clipboard/clipboard.h"

namespace vantrel::services::file_service {

// The lines of `nodes` and their descendants, each line `prefix`, a connector ("├── ", or
// "└── " for the last node of a list), the node's name and "\n". A node with `children`
// present (even empty) draws them below it with the prefix extended by "│   " (or four spaces
// under a last node). A name's control characters are written escaped, as log lines write
// them (text::escape_controls: a line feed as "\n"), so that a name can never start a line of
// its own; every other name is written unchanged. Never fails.
std::string render_tree_as_ascii(const std::vector<domain::FileTreeNode>& nodes, std::string_view prefix);

// `root_label` (its control characters escaped like the names'), "\n", then the drawing of
// `nodes` with an empty prefix.
std::string generate_file_tree_text(std::string_view root_label, const std::vector<domain::FileTreeNode>& nodes);

// The extension of a path's final component: the text after its last ".", empty when there is
// no ".", when the only "." starts the name, or when the name ends in ".".
std::string_view path_extension(std::string_view path);

// Appends the contents section to `out`: "<file_contents>\n", one block per path in the given
// order ("File: {path}\n" and a fenced block with the text, or a placeholder for a binary or
// non-UTF-8 file), then "</file_contents>" with no line feed. The path of a "File:" line, and
// the extension after the opening fence, have their control characters escaped as the tree's
// names have; a file's content is written as it is. A path that is not an existing regular
// file gets a warning on stderr and no block. With `workspace_folder`, only files inside that
// folder are read: a path that lies elsewhere, or whose symbolic links lead out of the folder,
// gets the warning "Warning: File lies outside the workspace folder: {quoted path}" and no
// block (see fs::WorkspaceRoot). Never fails. `out` is first grown by the section's expected
// size (from the files' sizes), so that each file is read straight into its place, and read
// once: the binary test looks at the head of the bytes that are exported, and whether the path
// names a regular file inside the folder is decided by that same open. Blocks the calling
// thread on file reads.
void build_file_content_string(std::string& out, const std::vector<std::string>& paths,
                               const std::optional<std::string>& workspace_folder = std::nullopt);

// Replaces the clipboard's contents with `text` in one write; the text is moved into the
// clipboard. Fails with "Failed to access clipboard: {error}" or
// "Failed to copy to clipboard: {error}".
std::expected<void, std::string> copy_to_clipboard(clipboard::Clipboard& clipboard, std::string text);

}  // namespace vantrel::services::file_service
