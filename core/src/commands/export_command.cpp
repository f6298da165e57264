/*
 * Turns a folder and a selection of files into one text and puts it on the clipboard. The command
 * body reads its three arguments, has the text assembled in full, and only then moves it into the
 * clipboard call. The first step that fails ends the command with its error text, so an earlier
 * failure leaves the clipboard untouched.
 */
#include "commands/export_command.h"

#include "services/file_service/export_text.h"
#include "services/tree_service.h"

namespace vantrel::commands {

std::expected<std::string, std::string> build_export_text(const std::string& dir_path,
                                                          const std::vector<std::string>& selected_file_paths,
                                                          const std::string& tree_option) {
  const bool include = tree_option == kTreeInclude;
  const bool only_selected = tree_option == kTreeIncludeOnlySelected;
  if (!include && !only_selected && tree_option != kTreeDoNotInclude) {
    return std::unexpected(std::string("Invalid tree option"));
  }

  std::string text;
  if (include || only_selected) {
    auto tree = services::tree_service::get_file_tree(dir_path, false);
    if (!tree) return std::unexpected(tree.error());
    // The filter edits the walked tree in place, so it has to run before the tree is rendered.
    // With "include" the selection does not change the map and only decides the contents section.
    if (only_selected) services::tree_service::filter_tree_to_selected(*tree, selected_file_paths);
    text = "<file_map>\n";
    text += services::file_service::generate_file_tree_text(dir_path, *tree);
    text += "</file_map>\n\n";
  }
  // Whatever the tree option, only files inside the folder are exported.
  services::file_service::build_file_content_string(text, selected_file_paths, dir_path);
  return text;
}

CommandAnswer copy_files_with_tree_to_clipboard(const CommandContext& context, const Arguments& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return reject_with_text(dir_path.error());
  auto selected = args.texts("selectedFilePaths");
  if (!selected) return reject_with_text(selected.error());
  auto tree_option = args.text("treeOption");
  if (!tree_option) return reject_with_text(tree_option.error());

  auto text = build_export_text(*dir_path, *selected, *tree_option);
  if (!text) return reject_with_text(text.error());
  // The text is moved out here, so it must not be read after this call.
  auto copied = services::file_service::copy_to_clipboard(*context.clipboard, std::move(*text));
  if (!copied) return reject_with_text(copied.error());
  return resolve_with_null();
}

}  // namespace vantrel::commands
