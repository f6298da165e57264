#pragma once

#include "commands/arguments.h"
#include "commands/command_answer.h"
#include "commands/command_context.h"

// The bodies of "open_workspace", "close_workspace" and "get_file_tree", and the routing of
// "start_watching_command" and "stop_watching_command" to the watcher service. Each reads its
// arguments in its row's order; the first that cannot be read is the answer.
namespace vantrel::commands {

// "dirPath": walks the folder, then starts watching it in place of any earlier watch.
// Rejects with {"code":"file_tree_error"|"watcher_error","message":…}.
CommandAnswer open_workspace(const CommandContext& context, const Arguments& args);
// Stops the running watcher, if any. Always null.
CommandAnswer close_workspace(const CommandContext& context, const Arguments& args);
// "dirPath", "withTokens": the tree, with token counts when asked; starts no watcher.
CommandAnswer get_file_tree(const CommandContext& context, const Arguments& args);
// "dirPath": starts watching the folder.
CommandAnswer start_watching_command(const CommandContext& context, const Arguments& args);
// Stops watching.
CommandAnswer stop_watching_command(const CommandContext& context, const Arguments& args);

}  // namespace vantrel::commands
