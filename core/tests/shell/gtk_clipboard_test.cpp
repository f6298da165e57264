// The GTK clipboard writer, against the real X clipboard (needs a display: ctest runs these
// under Xvfb). The text is read back by another process, xclip, while the loop serves it.
#include "shell/gtk_clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantrel::shell {
namespace {

std::string read_x_clipboard() {
  std::string out;
  FILE* p = ::popen("timeout 10 xclip -o -selection clipboard", "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(GtkClipboardTest, OutsideARunningLoopTheClipboardCannotBeOpened) {
  GtkClipboard clipboard;
  auto opened = clipboard.open();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "the window's event loop is not running");
}

TEST(GtkClipboardTest, TextWrittenFromAWorkerThreadReachesTheXClipboard) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  // Large enough for the incremental X transfer, with multi-byte characters and a NUL-free end.
  std::string text = "héllo ✓\n";
  while (text.size() < 300000) text += "line of the export text, ünïcode included\n";

  GtkClipboard clipboard;
  std::string read_back;
  std::string error;
  std::thread worker;
  std::function<void()> start = [&]() {
    worker = std::thread([&]() {
      auto opened = clipboard.open();
      if (!opened) {
        error = opened.error();
      } else {
        auto written = clipboard.set_text(text);
        clipboard.release();
        if (!written) error = written.error();
        else read_back = read_x_clipboard();
      }
      g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    });
  };
  g_idle_add(
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &start);
  GtkClipboard::set_loop_running(true);
  gtk_main();
  GtkClipboard::set_loop_running(false);
  worker.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(read_back.size(), text.size());
  EXPECT_TRUE(read_back == text);
}

}  // namespace
}  // namespace vantrel::shell
