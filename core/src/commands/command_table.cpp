/*
 * Looks a command up by name in a fixed table and runs its body as a task on the context's pool.
 * The caller's thread does only the lookup; parsing the arguments, running the body and replying
 * happen in the task. An unknown name is answered at once, without a task.
 */
#include "commands/command_table.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "commands/arguments.h"
#include "commands/cache_settings_commands.h"
#include "commands/export_command.h"
#include "commands/token_commands.h"
#include "commands/workspace_commands.h"
#include "platform/json/json_string.h"
#include "platform/log/logger.h"

namespace vantrel::commands {
namespace {

using Body = CommandAnswer (*)(const CommandContext&, const Arguments&);

struct Row {
  std::string_view name;
  Body body;
};

// The size must match the rows: with a row too few, the last entry would have an empty name and a
// null body, and an empty command name would select it.
constexpr std::array<Row, 11> kCommands = {{
    {"open_workspace", open_workspace},
    {"close_workspace", close_workspace},
    {"get_file_tree", get_file_tree},
    {"calculate_file_tokens", calculate_file_tokens},
    {"calculate_tokens_for_files", calculate_tokens_for_files},
    {"copy_files_with_tree_to_clipboard", copy_files_with_tree_to_clipboard},
    {"get_application_settings", get_application_settings},
    {"update_application_settings", update_application_settings},
    {"clear_cache", clear_cache},
    {"start_watching_command", start_watching_command},
    {"stop_watching_command", stop_watching_command},
}};

}  // namespace

CommandAnswer command_not_found(const std::string& name) {
  return reject_with_text(fmt::format("command \"{}\" not found", name));
}

bool dispatch_command(std::shared_ptr<const CommandContext> context, std::string name, std::string args_json,
                      Reply reply) {
  const Row* row = nullptr;
  for (const Row& candidate : kCommands) {
    if (candidate.name == name) row = &candidate;
  }
  if (!row) {
    reply(command_not_found(name));
    return false;
  }
  // Taken before the capture below moves context away. The task's own reference to the context
  // keeps the pool alive while it runs.
  task_pool::TaskPool& pool = *context->pool;
  pool.spawn([context = std::move(context), body = row->body, name = std::move(name),
              args_json = std::move(args_json), reply = std::move(reply)]() mutable {
    CommandAnswer answer;
    // The one place where anything a body throws becomes an answer: the page's call never
    // stays pending and the pool thread lives on.
    try {
      // The text is freed once read, before the command runs: a large call holds it only once.
      const Arguments args(name, std::move(args_json));
      answer = body(*context, args);
    } catch (const std::exception& e) {
      answer = reject_with_text(fmt::format("command \"{}\" failed: {}", name, e.what()));
    } catch (...) {
      answer = reject_with_text(fmt::format("command \"{}\" failed", name));
    }
    // Outside the try block, so an exception from the reply itself cannot lead to a second reply
    // for the same call.
    reply(std::move(answer));
  });
  // Says only that the command was known and handed to the pool; its success or failure arrives
  // through the reply, possibly before this returns.
  return true;
}

}  // namespace vantrel::commands
