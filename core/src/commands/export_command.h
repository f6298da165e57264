#pragma once

#include "commands/arguments.h"
#include "commands/command_answer.h"
#include "commands/command_context.h"

namespace vantrel::commands {

// The tree options of the export.
inline constexpr const char* kTreeInclude = "include";
inline constexpr const char* kTreeIncludeOnlySelected = "include-only-selected";
inline constexpr const char* kTreeDoNotInclude = "do-not-include";

// The export text: the <file_map> section for "include" (the whole tree of `dir_path`) and
// "include-only-selected" (the tree filtered to the selection), none for "do-not-include",
// then the <file_contents> section of `selected_file_paths` in their order, of which only the
// files inside the folder `dir_path` are read: a path elsewhere, or one whose symbolic links
// lead out of the folder, is left out with a warning on stderr (whatever the tree option).
// Fails with "Invalid tree option" before reading anything, or with the walk's error text.
std::expected<std::string, std::string> build_export_text(const std::string& dir_path,
                                                          const std::vector<std::string>& selected_file_paths,
                                                          const std::string& tree_option);

// "dirPath", "selectedFilePaths", "treeOption": builds the export text and puts it on the
// clipboard. Null, or the error text.
CommandAnswer copy_files_with_tree_to_clipboard(const CommandContext& context, const Arguments& args);

}  // namespace vantrel::commands
