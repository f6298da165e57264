#pragma once

#include "platform/clipboard/clipboard.h"

namespace vantrel::shell {

// The system clipboard over GTK. Callable from any thread: each step hops to the main loop and
// waits for its outcome (at once when already on the main thread). The text is offered as plain
// UTF-8 text; the application owns the X selection and serves it from its loop while it runs.
// At exit GTK hands the clipboard to a clipboard manager where one runs (gtk_main stores every
// clipboard when the outermost loop returns), so an export survives closing the window.
class GtkClipboard final : public clipboard::Clipboard {
 public:
  // Fails when the event loop does not run (not yet, or any more) or there is no display.
  std::expected<void, std::string> open() override;
  // Fails when the application cannot take ownership of the clipboard.
  // The text is moved into the clipboard's keeping; GTK copies it only when a program pastes.
  std::expected<void, std::string> set_text(std::string text) override;
  void release() override {}

  // Told by the shell when its loop starts and ends; calls outside a running loop fail at once.
  static void set_loop_running(bool running);
};

}  // namespace vantrel::shell
