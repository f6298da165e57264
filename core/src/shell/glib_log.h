#pragma once

namespace vantrel::shell {

// Sends every record that GLib, GTK and WebKit log in this process (GLib's structured log and
// the classic g_warning()/g_message()/… calls, which GLib hands to the same writer) to the
// program's logger: one line per record in its format. The target is the record's log domain
// ("Gtk", "GLib-GIO", …), or "glib" for a record without one; levels map as error and
// critical → ERROR, warning → WARN, message and info → INFO, debug → DEBUG. Error, critical and
// fatal records are always written, whatever VANTREL_LOG says of their target (unless the
// filter did not parse and logging is off for the run); the others pass its filter, and a
// level that no target passes costs no logger lookup. GLib still aborts after a fatal record,
// once its line is written and flushed.
//
// Call once from the main thread after the logger is installed and before GTK starts; later
// calls do nothing (GLib accepts one writer per process).
void route_glib_log_to_logger();

}  // namespace vantrel::shell
