// The window's clipboard path: peak memory of one write of a 100 MB text through the GTK clipboard,
// and of a paste by another program (xclip), against the text's size. Needs a display (run it under
// xvfb-run); core/bench/main_paths_compare.py prints its line.
#include <gtk/gtk.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include "shell/gtk_clipboard.h"

static long status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long v = -1;
  while (std::fgets(line, sizeof line, f)) if (!std::strncmp(line, key, std::strlen(key))) v = std::atol(line + std::strlen(key));
  std::fclose(f);
  return v;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  vantrel::shell::GtkClipboard::set_loop_running(true);
  const size_t size = 100u << 20;
  long base = 0, after_set = 0, after_paste = 0, text_kb = size / 1024;
  std::thread worker([&] {
    base = status_kb("VmRSS:");
    std::string text;
    text.reserve(size);
    while (text.size() + 64 < size) text += "line of the export text, with some words in it......\n";
    vantrel::shell::GtkClipboard clipboard;
    (void)clipboard.open();
    (void)clipboard.set_text(std::move(text));
    clipboard.release();
    after_set = status_kb("VmHWM:");
    if (std::system("xclip -o -selection clipboard > /dev/null") != 0) std::fprintf(stderr, "xclip failed\n");
    after_paste = status_kb("VmHWM:");
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  worker.join();
  std::printf("text %ld MB; peak above start: after the write %.2fx the text, after a paste %.2fx\n", text_kb / 1024,
              double(after_set - base) / text_kb, double(after_paste - base) / text_kb);
}
