/*
 * Connects the page's folder requests to the tree walk and the file watcher. Opening a workspace
 * uses both, while each other command needs just one of them. The watcher state in the context is
 * what the commands share: it is passed to the watcher service, and nothing is remembered here
 * between calls.
 */
#include "commands/workspace_commands.h"

#include "commands/api_error.h"
#include "domain/file_tree_node.h"
#include "platform/log/logger.h"
#include "services/tree_service.h"
#include "services/watcher_service.h"

namespace vantrel::commands {

CommandAnswer open_workspace(const CommandContext& context, const Arguments& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return reject_with_text(dir_path.error());

  log::get("vantrel_lib")->info("Attempting to open workspace: {}", *dir_path);
  // Walking first means that a folder that cannot be read is refused before the watcher service is
  // called, so an earlier watch is left as it was.
  auto tree = services::tree_service::get_file_tree(*dir_path, false);
  if (!tree) return {false, to_json(ApiError{"file_tree_error", tree.error()})};

  auto started =
      services::watcher_service::start_watcher_internal(context.app, *dir_path, *context.watcher_state);
  // The walked tree is dropped when the watch cannot start: the page gets a tree only together
  // with a started watcher.
  if (!started) return {false, to_json(ApiError{"watcher_error", started.error()})};
  return resolve_with(domain::to_json(*tree));
}

CommandAnswer close_workspace(const CommandContext& context, const Arguments&) {
  auto stopped = services::watcher_service::stop_watcher_internal(*context.watcher_state);
  if (!stopped) return reject_with_text(stopped.error());
  return resolve_with_null();
}

CommandAnswer get_file_tree(const CommandContext&, const Arguments& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return reject_with_text(dir_path.error());
  auto with_tokens = args.boolean("withTokens");
  if (!with_tokens) return reject_with_text(with_tokens.error());

  // The page's flag goes straight to the walk, whereas open_workspace passes false.
  auto tree = services::tree_service::get_file_tree(*dir_path, *with_tokens);
  if (!tree) return reject_with_text(tree.error());
  return resolve_with(domain::to_json(*tree));
}

CommandAnswer start_watching_command(const CommandContext& context, const Arguments& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return reject_with_text(dir_path.error());
  auto started =
      services::watcher_service::start_watching_command(context.app, *dir_path, *context.watcher_state);
  // Failures here are plain text, not the code and message object that open_workspace gives for
  // the same kind of failure.
  if (!started) return reject_with_text(started.error());
  return resolve_with_null();
}

CommandAnswer stop_watching_command(const CommandContext& context, const Arguments&) {
  auto stopped = services::watcher_service::stop_watching_command(*context.watcher_state);
  if (!stopped) return reject_with_text(stopped.error());
  return resolve_with_null();
}

}  // namespace vantrel::commands
