#pragma once

namespace vantrel::shell {

// Sends every record that GLib, GTK and WebKit log in this process (GLib's structured log and
// the classic g_warning()/g_message()/… calls, which GLib hands to the same writer) to the
// program's logger: one line per record in its format, under its VANTREL_LOG filter. The
// target is the record's log domain ("Gtk", "GLib-GIO", …), or "glib" for a record without
// one; levels map as error and critical → ERROR, warning → WARN, message and info → INFO,
// debug → DEBUG. GLib still aborts after a fatal record, once its line is written.
//
// Call once from the main thread after the logger is installed and before GTK starts; later
// calls do nothing (GLib accepts one writer per process).
void route_glib_log_to_logger();

}  // namespace vantrel::shell
