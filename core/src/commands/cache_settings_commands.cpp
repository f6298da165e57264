/*
 * Command bodies that hand a page call to the cache and settings services and turn the outcome
 * into an answer. A service error becomes a rejection with its text; success becomes null or the
 * settings as JSON. Only the update reads its arguments.
 */
#include "commands/cache_settings_commands.h"

#include "domain/application_settings.h"
#include "platform/log/logger.h"
#include "services/cache_service.h"
#include "services/settings_service.h"

namespace vantrel::commands {

CommandAnswer clear_cache(const CommandContext& context, const Arguments&) {
  log::get("vantrel_lib")->info("Clearing the token cache at the page's request");
  auto cleared = services::cache_service::clear_cache_internal(context.app, *context.cache_state);
  if (!cleared) return reject_with_text(cleared.error());
  return resolve_with_null();
}

CommandAnswer get_application_settings(const CommandContext& context, const Arguments&) {
  const auto settings = services::settings_service::load_application_settings_internal(context.app);
  return resolve_with(domain::to_page_json(settings).dump());
}

CommandAnswer update_application_settings(const CommandContext& context, const Arguments& args) {
  auto value = args.value("settings");
  if (!value) return reject_with_text(value.error());
  auto settings = domain::application_settings_from_json(**value);
  // The reader's problem text lacks the command and key, so error() adds them; the text from
  // value() above already has both. Nothing is saved unless the record was read.
  if (!settings) return reject_with_text(args.error("settings", settings.error()));
  auto saved = services::settings_service::save_application_settings_internal(context.app, *settings);
  if (!saved) return reject_with_text(saved.error());
  return resolve_with_null();
}

}  // namespace vantrel::commands
