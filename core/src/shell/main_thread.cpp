/*
 * Hands a job to the default main context; it is boxed on the heap because GLib carries one
 * pointer, and the destroy callback frees it after the run.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace vantrel::shell {

void post_to_main(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace vantrel::shell
