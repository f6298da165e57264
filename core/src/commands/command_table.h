#pragma once

#include <memory>
#include <string>

#include "commands/command_answer.h"
#include "commands/command_context.h"

namespace vantrel::commands {

// The page's commands: "open_workspace", "close_workspace", "get_file_tree",
// "calculate_file_tokens", "calculate_tokens_for_files", "copy_files_with_tree_to_clipboard",
// "get_application_settings", "update_application_settings", "clear_cache",
// "start_watching_command", "stop_watching_command".
//
// Matches `name` against them by exact bytes. On a match, moves the call into a task on the
// context's pool without looking at the arguments and returns true; the task reads the
// arguments in the command's order, runs the body and answers through `reply` exactly once
// (success: compact JSON, "null" for empty results; failure: a JSON string, or the
// {"code","message"} object of "open_workspace"). On no match, answers with the not-found
// text at once and returns false. Never blocks: call it from the shell's main loop.
bool dispatch_command(std::shared_ptr<const CommandContext> context, std::string name, std::string args_json,
                      Reply reply);

// The rejection for a name that matches no command.
CommandAnswer command_not_found(const std::string& name);

}  // namespace vantrel::commands
