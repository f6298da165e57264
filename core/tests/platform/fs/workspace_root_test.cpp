#include "platform/fs/workspace_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/fs/read_file.h"
#include "support/blocked_fifo_writer.h"
#include "support/temp_dir.h"

namespace vantrel::fs {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

const char* name_of(WorkspaceRoot::Check check) {
  return check == WorkspaceRoot::Check::kKernelFirst ? "openat2 first" : "descriptor only";
}

// A workspace "ws" beside the files it must never read ("secret/id_rsa", "secret_dir/"), with
// links of every kind that lead in and out of it.
class Layout {
 public:
  Layout() {
    dir.write("secret/id_rsa", "SECRET\n");
    dir.write("secret_dir/inner.txt", "SECRET DIR\n");
    dir.write("ws/real.md", "inside\n");
    dir.write("ws/sub/deep.md", "deep\n");
    dir.mkdir("ws/docs");
    link("../real.md", "ws/docs/in_rel.md");
    link(dir / "ws/real.md", "ws/docs/in_abs.md");
    link("sub", "ws/in_dir");
    link("../../secret/id_rsa", "ws/docs/out_rel.md");
    link(dir / "secret/id_rsa", "ws/docs/out_abs.md");
    link("/proc/self/status", "ws/status.txt");
    link("/proc/kmsg", "ws/kmsg.txt");
    link("docs/out_abs.md", "ws/chain.md");
    link("../secret_dir", "ws/via_dir");
    link(dir / "ws", "ws_link");
    root = dir / "ws";
  }
  void link(const std::string& target, const std::string& rel) const { stdfs::create_symlink(target, dir / rel); }

  TempDir dir;
  std::string root;
};

TEST(WorkspaceRoot, ReadsWhatLiesInsideAndRefusesEveryWayOut) {
  Layout ws;
  const std::string& r = ws.root;
  struct Case {
    std::string path;
    std::expected<std::string, ReadFailure> expected;
  };
  const auto outside = std::unexpected(ReadFailure::kOutside);
  const Case cases[] = {
      {r + "/real.md", "inside\n"},
      {r + "//sub/./deep.md", "deep\n"},
      {r + "/docs/in_rel.md", "inside\n"},
      {r + "/docs/in_abs.md", "inside\n"},  // an absolute link back inside
      {r + "/in_dir/deep.md", "deep\n"},
      {r + "/sub/../real.md", "inside\n"},
      {r + "/docs/out_rel.md", outside},
      {r + "/docs/out_abs.md", outside},
      {r + "/status.txt", outside},
      {r + "/kmsg.txt", outside},  // a device outside: refused before it could be opened
      {r + "/chain.md", outside},  // a link inside to a link out
      {r + "/via_dir/inner.txt", outside},
      {r + "/../secret/id_rsa", outside},
      {r + "/sub/../../secret/id_rsa", outside},
      {ws.dir / "secret/id_rsa", outside},  // not under the root at all
      {ws.dir / "wsx/real.md", outside},    // shares the root's text but not its components
      {"real.md", outside},                 // relative, against an absolute root
      {r + "/missing.md", std::unexpected(ReadFailure::kMissing)},
      {r + "/docs/in_rel.md/", std::unexpected(ReadFailure::kMissing)},  // a file is no folder
      {r + "/sub", std::unexpected(ReadFailure::kNotRegular)},
      {r, std::unexpected(ReadFailure::kNotRegular)},
  };
  for (const auto check : {WorkspaceRoot::Check::kKernelFirst, WorkspaceRoot::Check::kDescriptorOnly}) {
    // The root as given, with a trailing slash, and through a link to it.
    for (const std::string& root_text : {r, r + "/", ws.dir / "ws_link"}) {
      const WorkspaceRoot root(root_text, check);
      for (const auto& c : cases) {
        std::string path = c.path;
        if (path == r || path.starts_with(r + "/")) path = root_text + path.substr(r.size());
        const auto read = read_regular_file(path, 1 << 20, &root);
        const std::string label = std::string(name_of(check)) + " root " + root_text + ": " + path;
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << label;
        if (read) {
          EXPECT_EQ(*read, *c.expected) << label;
        } else {
          EXPECT_EQ(read.error().failure, c.expected.error()) << label << " " << read.error().describe();
          if (c.expected.error() == ReadFailure::kOutside) {
            EXPECT_EQ(read.error().error_number, EXDEV) << label;
          }
        }
      }
    }
  }
}

// Makes this process's openat2 fail with `error` before the kernel looks at it, as a kernel
// without it (ENOSYS) or a sandbox's syscall filter (EPERM) does.
bool refuse_openat2(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  open_how how{};
  how.flags = O_PATH;
  return ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == error;
}

// Where openat2 is missing or refused, the same reads are decided by the descriptor: inside
// still reads, every way out is still refused. Run in a child process of its own, since the
// filter cannot be taken back.
TEST(WorkspaceRootDeathTest, WithoutOpenat2TheDescriptorDecides) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int error : {ENOSYS, EPERM}) {
    EXPECT_EXIT(
        {
          if (!refuse_openat2(error)) std::_Exit(2);
          Layout ws;
          const WorkspaceRoot root(ws.root);
          int wrong = 0;
          for (const char* rel : {"/real.md", "/docs/in_rel.md", "/docs/in_abs.md"}) {
            const auto read = read_regular_file(ws.root + rel, 100, &root);
            if (!read || *read != "inside\n") ++wrong;
          }
          for (const char* rel :
               {"/docs/out_rel.md", "/docs/out_abs.md", "/status.txt", "/chain.md", "/../secret/id_rsa"}) {
            const auto read = read_regular_file(ws.root + rel, 100, &root);
            if (read || read.error().failure != ReadFailure::kOutside) ++wrong;
          }
          std::fflush(nullptr);
          std::_Exit(wrong);
        },
        ::testing::ExitedWithCode(0), "")
        << std::strerror(error);
  }
}

TEST(WorkspaceRoot, RelativePartFollowsTheRootsComponents) {
  const WorkspaceRoot root("/w/./proj/");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/w/proj/a/b.txt", "a/b.txt"},
      {"/w//proj/./a", "a"},
      {"/w/proj", "."},
      {"/w/proj/", "./"},
      {"/w/proj/a/", "a/"},
      {"/w/proj/../x", "../x"},
      {"/w/projx/a", std::nullopt},
      {"/w/a", std::nullopt},
      {"w/proj/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(root.relative(path), expected) << path;
  EXPECT_EQ(WorkspaceRoot("/").relative("/etc/passwd"), "etc/passwd");
  EXPECT_EQ(WorkspaceRoot(".").relative("./a/b"), "a/b");
  EXPECT_EQ(WorkspaceRoot("rel/dir").relative("rel/dir/a"), "a");
}

TEST(WorkspaceRoot, AFolderThatCannotBeOpenedReadsNothing) {
  TempDir dir;
  const std::string file = dir.write("ws/a.txt", "x");
  const WorkspaceRoot missing(dir / "nothing");
  const auto read = read_regular_file(dir / "nothing/a.txt", 100, &missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().failure, ReadFailure::kMissing);
  EXPECT_EQ(read.error().error_number, ENOENT);

  const WorkspaceRoot a_file(file);
  EXPECT_EQ(a_file.open_inside(file + "/x").error(), ENOTDIR);

  const WorkspaceRoot root(dir / "ws");
  EXPECT_EQ(root.open_inside(file + std::string("\0/../x", 6)).error(), ENOENT);  // a NUL names nothing
  EXPECT_EQ(root.stat_inside(file)->st_size, 1);
  EXPECT_EQ(root.stat_inside(dir / "ws/nope").error(), ENOENT);
}

// A FIFO inside the workspace is reached only with O_PATH: its blocked writer stays blocked.
TEST(WorkspaceRoot, AFifoInsideIsNeverOpened) {
  TempDir dir;
  dir.mkdir("ws");
  testing::BlockedFifoWriter fifo(dir / "ws/pipe");
  ASSERT_TRUE(fifo.ready());
  stdfs::create_symlink("pipe", dir / "ws/pipe.txt");
  for (const auto check : {WorkspaceRoot::Check::kKernelFirst, WorkspaceRoot::Check::kDescriptorOnly}) {
    const WorkspaceRoot root(dir / "ws", check);
    for (const std::string& path : {fifo.path(), dir / "ws/pipe.txt"}) {
      const auto read = read_regular_file(path, 100, &root);
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(read.error().failure, ReadFailure::kNotRegular) << name_of(check) << " " << path;
    }
  }
  EXPECT_FALSE(fifo.released());
}

// The decision is made on the object that is opened, not on a path looked at beforehand: a link
// switched back and forth between a file inside and one outside is read as the one or refused,
// and the outside file's bytes never come through.
TEST(WorkspaceRoot, ALinkSwitchedWhileItIsReadNeverLetsTheOutsideIn) {
  Layout ws;
  const std::string link = ws.root + "/flip.md";
  const std::string next = ws.root + "/flip.next";
  stdfs::create_symlink("real.md", link);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; !stop; ++i) {
      std::error_code ignored;
      stdfs::remove(next, ignored);
      stdfs::create_symlink(i % 2 ? std::string("real.md") : ws.dir / "secret/id_rsa", next);
      stdfs::rename(next, link);
    }
  });
  for (const auto check : {WorkspaceRoot::Check::kKernelFirst, WorkspaceRoot::Check::kDescriptorOnly}) {
    const WorkspaceRoot root(ws.root, check);
    int inside = 0;
    for (int i = 0; i < 3000; ++i) {
      const auto read = read_regular_file(link, 100, &root);
      if (read) {
        ASSERT_EQ(*read, "inside\n") << name_of(check) << " try " << i;
        ++inside;
      } else {
        ASSERT_EQ(read.error().failure, ReadFailure::kOutside) << name_of(check) << " try " << i;
      }
    }
    EXPECT_GT(inside, 0) << name_of(check);
  }
  stop = true;
  flipper.join();
}

}  // namespace
}  // namespace vantrel::fs
