#include "platform/fs/path_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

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
      {"realpath", [](const std::string& p) { auto r = real_path(p); return r ? 0 : r.error(); }, folder},
      {"resolve", [](const std::string& p) { auto r = resolve_path(p); return r ? 0 : r.error(); }, folder},
      {"mkdir -p", [](const std::string& p) { auto r = make_folders(p); return r ? 0 : r.error(); }, folder},
      {"list", [](const std::string& p) { auto r = list_folder(p); return r ? 0 : r.error(); }, folder},
      {"readlink", [](const std::string& p) { auto r = read_link(p); return r ? 0 : r.error(); },
       dir.path() / "link"},
      {"rename", [](const std::string& p) { auto r = rename_durably(p, p); return r ? 0 : r.error(); },
       folder + "/notes.txt"},
      {"remove tree", [](const std::string& p) { auto r = remove_tree(p); return r ? 0 : r.error(); },
       dir.mkdir("gone/sub")},
      {"unlink", [](const std::string& p) { auto r = remove_path(p); return r ? 0 : r.error(); },
       folder + "/notes.txt"},
  };
  std::filesystem::create_symlink(folder, dir.path() / "link");
  for (const auto& c : cases) {
    for (const std::string& suffix : {std::string("\0x", 2), std::string("\0", 1), std::string("/\0/..", 5)}) {
      EXPECT_EQ(c.call(c.existing + suffix), ENOENT) << c.name;
    }
  }
  // The same calls still reach the system for ordinary texts (unlink last: it removes the file).
  for (const auto& c : cases) EXPECT_EQ(c.call(c.existing), 0) << c.name;
  EXPECT_EQ(replace_process_image(std::string("/bin/true\0x", 11), {"true"}), ENOENT);
  EXPECT_FALSE(is_system_path(std::string("a\0", 2)));
  EXPECT_TRUE(is_system_path("a"));
  ::close(dir_fd);
  ::close(inotify_fd);
}

// The real location of a path whose end may not exist yet: links resolved in the part that
// exists, the rest kept as written without "." parts.
TEST(PathCalls, ResolvesThePartThatExists) {
  TempDir dir;
  const std::string real = real_path(dir.str()).value();
  dir.mkdir("a/b");
  dir.write("a/file", "x");
  std::filesystem::create_symlink(dir.path() / "a", dir.path() / "link");
  const struct {
    std::string path;
    std::expected<std::string, int> expected;
  } cases[] = {
      {dir / "a/b", real + "/a/b"},
      {dir / "link/b", real + "/a/b"},
      {dir / "link/./missing/x", real + "/a/missing/x"},
      {dir / "a//b/", real + "/a/b"},
      {dir / "a/file/x", real + "/a/file/x"},  // a file on the way: nothing further exists
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_path(c.path), c.expected) << c.path;
  EXPECT_EQ(real_path(dir / "link/missing").error(), ENOENT);
}

TEST(PathCalls, ListsMakesRenamesAndRemovesFolders) {
  TempDir dir;
  ASSERT_TRUE(make_folders(dir / "new/deeper/still"));
  ASSERT_TRUE(make_folders(dir / "new/deeper"));  // already there
  dir.write("new/file", "x");
  EXPECT_EQ(make_folders(dir / "new/file/sub").error(), ENOTDIR);
  std::filesystem::create_symlink(dir.path() / "outside", dir.path() / "new/link");
  ASSERT_EQ(::mkfifo((dir / "new/fifo").c_str(), 0600), 0);

  auto listed = list_folder(dir / "new");
  ASSERT_TRUE(listed);
  std::map<std::string, mode_t> kinds;
  for (const auto& entry : *listed) kinds[entry.name] = entry.type;
  EXPECT_EQ(kinds, (std::map<std::string, mode_t>{
                       {"deeper", S_IFDIR}, {"file", S_IFREG}, {"link", S_IFLNK}, {"fifo", S_IFIFO}}));
  EXPECT_EQ(list_folder(dir / "new/file").error(), ENOTDIR);

  ASSERT_TRUE(rename_durably(dir / "new/file", dir / "moved"));
  EXPECT_TRUE(std::filesystem::exists(dir / "moved"));
  EXPECT_EQ(rename_durably(dir / "new/file", dir / "moved").error(), ENOENT);

  // Removing the tree leaves what its link points at alone.
  const std::string outside = dir.write("outside/keep", "kept");
  ASSERT_TRUE(remove_tree(dir / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(remove_tree(dir / "new"));  // nothing there: nothing to do
}

}  // namespace
}  // namespace vantrel::fs
