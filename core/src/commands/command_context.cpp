#include "commands/command_context.h"

#include "platform/store/store_registry.h"

namespace vantrel::commands {

void finish_commands_at_exit(const CommandContext& context) {
  if (!context.app.stores || !context.pool) return;
  // Weak: the registry may outlive the context in tests.
  context.app.stores->add_pending_writer([pool = std::weak_ptr<task_pool::TaskPool>(context.pool)] {
    if (auto running = pool.lock()) (void)running->close_and_wait(kExitGrace);
  });
}

}  // namespace vantrel::commands
