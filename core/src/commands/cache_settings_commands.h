#pragma once

#include "commands/arguments.h"
#include "commands/command_answer.h"
#include "commands/command_context.h"

// The bodies of "clear_cache", "get_application_settings" and "update_application_settings".
namespace vantrel::commands {

// Empties the token cache and its store. Null, or "Failed to lock cache mutex for clearing".
CommandAnswer clear_cache(const CommandContext& context, const Arguments& args);
// The stored settings or the defaults: {"schemaVersion","appVersion","treeOption"}.
CommandAnswer get_application_settings(const CommandContext& context, const Arguments& args);
// "settings": stores the record as received. Null, or the store's error text.
CommandAnswer update_application_settings(const CommandContext& context, const Arguments& args);

}  // namespace vantrel::commands
