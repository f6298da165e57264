/*
 * Answers token-count requests by handing the page's paths to the token service, together with the
 * shared cache and the folder being watched. Both bodies stop at the first failure and reject with
 * its text.
 */
#include "commands/token_commands.h"

#include <nlohmann/json.hpp>

#include "services/token_service.h"

namespace vantrel::commands {

CommandAnswer calculate_file_tokens(const CommandContext& context, const Arguments& args) {
  auto path = args.text("filePath");
  if (!path) return reject_with_text(path.error());
  // The watched folder is asked for on each call, so the count goes by the workspace open at that
  // moment.
  auto count = services::token_service::calculate_file_tokens(*path, context.app, *context.cache_state,
                                                              context.watcher_state->watched_folder());
  if (!count) return reject_with_text(count.error());
  return resolve_with(std::to_string(*count));
}

CommandAnswer calculate_tokens_for_files(const CommandContext& context, const Arguments& args) {
  auto paths = args.texts("filePaths");
  if (!paths) return reject_with_text(paths.error());
  auto counts = services::token_service::calculate_tokens_for_files(*paths, context.app, *context.cache_state,
                                                                    context.watcher_state->watched_folder());
  if (!counts) return reject_with_text(counts.error());
  // The keys came in as JSON strings, so they are valid UTF-8.
  nlohmann::json answer = nlohmann::json::object();
  // Counts of 3 for a.txt and 5 for b.txt answer {"a.txt":3,"b.txt":5}; no counts answer {}.
  for (const auto& [path, count] : *counts) answer[path] = count;
  return resolve_with(answer.dump());
}

}  // namespace vantrel::commands
