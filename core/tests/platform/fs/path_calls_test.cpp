#include "platform/fs/path_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.h"

namespace vantrel::fs {
namespace {

using testing::TempDir;

// Every call that takes a path text answers ENOENT for a text holding a NUL, although the part
// before the NUL names an existing folder or file: the kernel would have taken that part.
TEST(PathCalls, ATextHoldingANulNamesNothing) {
  TempDir dir;
  const std::string folder = dir.mkdir("demo");
  dir.write("demo/notes.txt", "hello\n");
  const int inotify_fd = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_fd, 0);
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);

  auto close_fd = [](std::expected<int, int> fd) {
    if (fd) ::close(*fd);
    return fd ? 0 : fd.error();
  };
  struct Case {
    const char* name;
    std::function<int(const std::string&)> call;  // 0 on success, else the errno
    std::string existing;                          // what the part before the NUL names
  };
  const Case cases[] = {
      {"stat", [](const std::string& p) { auto r = stat_path(p); return r ? 0 : r.error(); }, folder},
      {"lstat", [](const std::string& p) { auto r = stat_path(p, Follow::kNo); return r ? 0 : r.error(); }, folder},
      {"fstatat", [&](const std::string& p) { auto r = stat_at(dir_fd, p, Follow::kYes); return r ? 0 : r.error(); },
       "notes.txt"},
      {"open", [&](const std::string& p) { return close_fd(open_path(p, O_RDONLY)); }, folder},
      {"open O_PATH", [&](const std::string& p) { return close_fd(open_path(p, O_PATH)); }, folder + "/notes.txt"},
      {"opendir",
       [](const std::string& p) {
         auto r = open_dir_stream(p);
         if (r) ::closedir(*r);
         return r ? 0 : r.error();
       },
       folder},
      {"inotify_add_watch",
       [&](const std::string& p) { auto r = add_inotify_watch(inotify_fd, p, IN_CREATE); return r ? 0 : r.error(); },
       folder},
      {"unlink", [](const std::string& p) { auto r = remove_path(p); return r ? 0 : r.error(); },
       folder + "/notes.txt"},
  };
  for (const auto& c : cases) {
    for (const std::string& suffix : {std::string("\0x", 2), std::string("\0", 1), std::string("/\0/..", 5)}) {
      EXPECT_EQ(c.call(c.existing + suffix), ENOENT) << c.name;
    }
  }
  // The same calls still reach the system for ordinary texts (unlink last: it removes the file).
  for (const auto& c : cases) EXPECT_EQ(c.call(c.existing), 0) << c.name;
  EXPECT_FALSE(is_system_path(std::string("a\0", 2)));
  EXPECT_TRUE(is_system_path("a"));
  ::close(dir_fd);
  ::close(inotify_fd);
}

}  // namespace
}  // namespace vantrel::fs
