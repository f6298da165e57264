#include "shell/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "shell/main_thread.h"

namespace vantrel::shell {

namespace {

std::atomic<bool> g_loop_running{false};

// Runs `step` on the main thread and waits for its outcome. A loop that stops without running
// the step, or stays blocked for a minute, gives an error instead of a hang.
std::expected<void, std::string> on_main(std::function<std::expected<void, std::string>()> step) {
  if (!g_loop_running.load()) return std::unexpected("the window's event loop is not running");
  if (on_main_thread()) return step();
  auto promise = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto future = promise->get_future();
  post_to_main([promise, step = std::move(step)]() { promise->set_value(step()); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return std::unexpected("the window's event loop did not answer");
  }
  return future.get();
}

void get_text(::GtkClipboard*, GtkSelectionData* selection, guint, gpointer owner) {
  const auto* text = static_cast<const std::string*>(owner);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void clear_text(::GtkClipboard*, gpointer owner) { delete static_cast<std::string*>(owner); }

}  // namespace

void GtkClipboard::set_loop_running(bool running) { g_loop_running.store(running); }

std::expected<void, std::string> GtkClipboard::open() {
  return on_main([]() -> std::expected<void, std::string> {
    if (!gdk_display_get_default()) return std::unexpected("no display is open");
    return {};
  });
}

std::expected<void, std::string> GtkClipboard::set_text(std::string text) {
  auto owned = std::make_shared<std::string>(std::move(text));
  return on_main([owned]() -> std::expected<void, std::string> {
    ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected("no clipboard on the display");
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* copy = new std::string(std::move(*owned));  // the step runs once; GTK keeps the text
    const gboolean owned_now = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), get_text,
                                                           clear_text, copy);
    gtk_target_table_free(targets, count);
    if (!owned_now) {
      delete copy;
      return std::unexpected("the application could not take ownership of the clipboard");
    }
    // Offer the text to a clipboard manager at exit (GTK stores when the outermost loop returns).
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  });
}

}  // namespace vantrel::shell
