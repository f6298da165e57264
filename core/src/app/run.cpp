#include "app/run.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "commands/command_table.h"
#include "platform/log/logger.h"
#include "platform/thread/named_thread.h"
#include "services/cache_service.h"
#include "services/watcher_service.h"
#include "shell/glib_log.h"
#include "shell/gtk_clipboard.h"
#include "shell/facilities/app_facility.h"
#include "shell/facilities/dialog_facility.h"
#include "shell/facilities/event_facility.h"
#include "shell/facilities/fs_facility.h"
#include "shell/facilities/opener_facility.h"
#include "shell/facilities/process_facility.h"
#include "shell/facilities/store_facility.h"
#include "shell/facilities/updater_facility.h"
#include "shell/shell.h"

namespace vantrel_lib {

using vantrel::shell::AppContext;

namespace {

// The managed state: WatcherState from the start, then, from the set-up hook on, everything the
// commands receive besides their JSON arguments. Page calls arrive only after the hook ran.
struct ManagedState {
  std::shared_ptr<vantrel::services::watcher_service::WatcherState> watcher;
  std::shared_ptr<const vantrel::commands::CommandContext> commands;
};

}  // namespace

void fatal(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(101);
}

void make_uncaught_exceptions_fatal() {
  std::set_terminate([] {
    try {
      if (auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
      fatal(std::string("fatal error on the main thread: ") + e.what());
    } catch (...) {
    }
    fatal("fatal error on the main thread: an unknown error");
  });
}

void run_with(std::function<AppContext()> build_context, vantrel::shell::UpdaterFacilityOptions updater_options) {
  // 1. The logger, before anything can log; GLib's, GTK's and WebKit's records go through it too.
  vantrel::log::init_from_environment();
  vantrel::shell::route_glib_log_to_logger();

  // 2. The application builder with the shell's own facilities (events, the version).
  vantrel::shell::Builder builder;
  builder.facility(std::make_unique<vantrel::shell::EventFacility>());
  builder.facility(std::make_unique<vantrel::shell::AppFacility>());

  // 3-5. The URL opener, process control and the updater.
  builder.facility(std::make_unique<vantrel::shell::OpenerFacility>());
  builder.facility(std::make_unique<vantrel::shell::ProcessFacility>());
  builder.facility(std::make_unique<vantrel::shell::UpdaterFacility>(std::move(updater_options)));

  // 6. WatcherState, watching nothing yet.
  auto state = std::make_shared<ManagedState>();
  state->watcher = std::make_shared<vantrel::services::watcher_service::WatcherState>();

  // 7-9. The dialogs, the page file access and the key-value stores.
  builder.facility(std::make_unique<vantrel::shell::DialogFacility>());
  builder.facility(std::make_unique<vantrel::shell::FsFacility>());
  builder.facility(std::make_unique<vantrel::shell::StoreFacility>());

  // 10. The set-up hook: runs on the main thread once the window exists and before the loop can
  //     deliver any page call, so no command ever finds the token cache missing.
  builder.setup([state](vantrel::shell::Application& app) {
    auto context = std::make_shared<vantrel::commands::CommandContext>();
    context->app = app.handle();
    context->watcher_state = state->watcher;
    context->cache_state = std::make_shared<vantrel::services::cache_service::CacheState>(
        vantrel::services::cache_service::load_cache(context->app));
    context->clipboard = std::make_shared<vantrel::shell::GtkClipboard>();
    context->pool = std::make_shared<vantrel::task_pool::TaskPool>();
    vantrel::commands::finish_commands_at_exit(*context);
    state->commands = std::move(context);
  });

  // 11. The command handler: the program's own commands, each run as a task on the pool.
  builder.invoke_handler([state](const std::string& cmd, std::string args_json, vantrel::commands::Reply reply) {
    if (!state->commands) {
      reply(vantrel::shell::error_answer("the application is not ready yet"));
      return;
    }
    vantrel::commands::dispatch_command(state->commands, cmd, std::move(args_json), std::move(reply));
  });

  // 12. The application context, built on its own thread with an 8 MiB stack.
  auto context = vantrel::thread::run_on_named_thread<AppContext>("app-context", kContextThreadStack,
                                                                   std::move(build_context));
  if (!context) {
    if (context.error().kind == vantrel::thread::ThreadFailure::Kind::kSpawn) {
      fatal(fmt::format("failed to spawn the thread that builds the application context with an 8 MiB stack: {}",
                        context.error().message));
    }
    fatal("the application context failed during its creation");
  }

  // 13. The window and its event loop; the process ends here.
  auto ran = builder.run(std::move(*context));
  if (!ran) fatal(fmt::format("error while running the application: {}", ran.error()));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vantrel_lib
