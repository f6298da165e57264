#pragma once

#include "commands/arguments.h"
#include "commands/command_answer.h"
#include "commands/command_context.h"

// The bodies of "calculate_file_tokens" and "calculate_tokens_for_files": each reads its one
// argument and hands it to the token service with the application, the token cache and the
// folder of the open workspace (the one being watched), inside which alone files are read; no
// step and no log line of their own. With no workspace open, links are followed as they lead.
namespace vantrel::commands {

// "filePath": the file's token count as a JSON number, or the service's error text.
CommandAnswer calculate_file_tokens(const CommandContext& context, const Arguments& args);
// "filePaths": a JSON object from each path to its count, or the service's error text.
CommandAnswer calculate_tokens_for_files(const CommandContext& context, const Arguments& args);

}  // namespace vantrel::commands
