#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::clipboard {

// The system clipboard, used in three steps: open, write plain text once, release. The window
// shell's implementation hops to the GTK main thread; tests and the headless harness capture.
// Callers may be on any thread; a single writer call sequence is not shared between threads.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Gains access to the clipboard. Fails with a description; the contents stay as they were.
  virtual std::expected<void, std::string> open() = 0;
  // Replaces the contents with `text` as plain text, in one write. Only after a successful open.
  // Takes the text over: an export's text is moved in, never copied on its way.
  virtual std::expected<void, std::string> set_text(std::string text) = 0;
  // Gives access back. Called after every successful open, whatever set_text answered.
  virtual void release() = 0;
};

}  // namespace vantrel::clipboard
