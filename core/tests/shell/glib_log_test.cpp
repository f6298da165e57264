#include "shell/glib_log.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <spdlog/sinks/stdout_sinks.h>

#include "platform/log/logger.h"
#include "support/log_capture.h"

namespace vantrel::shell {
namespace {

using testing::LogCapture;

TEST(GlibLog, RecordsReachTheLoggerInItsFormatUnderItsFilter) {
  route_glib_log_to_logger();
  route_glib_log_to_logger();  // a second call changes nothing (GLib would abort on a second writer)
  {
    LogCapture log("info");
    g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s has no parent", "x");
    g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "Using the 'memory' GSettings backend.");
    g_log("Gtk", G_LOG_LEVEL_CRITICAL, "assertion failed");
    g_log_structured("WebKit", G_LOG_LEVEL_INFO, "MESSAGE", "structured %d", 7);
    g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain");
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "debug is below the filter");
    EXPECT_TRUE(log.has("WARN", "Gtk", "widget x has no parent")) << log.text();
    EXPECT_TRUE(log.has("INFO", "GLib-GIO", "Using the 'memory' GSettings backend.")) << log.text();
    EXPECT_TRUE(log.has("ERROR", "Gtk", "assertion failed")) << log.text();
    EXPECT_TRUE(log.has("INFO", "WebKit", "structured 7")) << log.text();
    EXPECT_TRUE(log.has("WARN", "glib", "no domain")) << log.text();
    EXPECT_EQ(log.text().find("debug is below the filter"), std::string::npos) << log.text();
  }
  {
    LogCapture log("Gtk=debug");  // other targets are off
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "now shown");
    g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "filtered out");
    EXPECT_TRUE(log.has("DEBUG", "Gtk", "now shown")) << log.text();
    EXPECT_EQ(log.text().find("filtered out"), std::string::npos) << log.text();
  }
}

// With a filter that names only a target of ours, GLib's targets are off: its criticals still
// reach the log, its other records do not.
TEST(GlibLog, CriticalsAreWrittenUnderAFilterThatDropsGlib) {
  route_glib_log_to_logger();
  LogCapture log("vantrel_lib=debug");
  g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "a warning stays filtered");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "a debug line stays filtered");
  EXPECT_TRUE(log.has("ERROR", "Gtk", "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed")) << log.text();
  EXPECT_EQ(log.text().find("stays filtered"), std::string::npos) << log.text();
}

// A fatal record aborts the program after its line is written, also when the filter drops its
// target. Run in a child process.
TEST(GlibLogDeathTest, AFatalRecordWritesItsLineBeforeTheAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        log::init(std::string("vantrel_lib=debug"), false, std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                  std::cerr);
        route_glib_log_to_logger();
        g_log("Gdk", G_LOG_LEVEL_ERROR, "the display went away");
      },
      "ERROR Gdk: the display went away");
}

}  // namespace
}  // namespace vantrel::shell
