#include "platform/fs/temp_files.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <set>

#include "support/file_text.h"

#include "support/blocked_fifo_writer.h"
#include "support/temp_dir.h"

namespace vantrel::fs {
namespace {

using testing::TempDir;

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Holds a new temporary file in a child process, as a writer in another process would, until
// the child is killed.
pid_t hold_in_child(std::string& path_template) {
  const auto fd = create_locked_temp_file(path_template);
  if (!fd) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();  // the lock lives with the open file, which the child shares
    ::_exit(0);
  }
  ::close(*fd);  // only the child holds it now
  return child;
}

TEST(TempFiles, LeftoversGoFilesInUseAndOtherNamesStay) {
  TempDir dir;
  const std::string folder = dir.str();
  const std::string prefix = ".cache.dat.tmp-";
  dir.write(prefix + "AAAAAA", "left by a killed save");
  dir.write(prefix + "toolong", "not a name mkostemp makes");
  dir.write(".settings.dat.tmp-BBBBBB", "another store's");
  dir.write("target.txt", "someone's file");
  std::filesystem::create_symlink(dir / "target.txt", dir / (prefix + "LINKED"));
  testing::BlockedFifoWriter fifo(dir / (prefix + "FIFOFI"));
  ASSERT_TRUE(fifo.ready());

  std::string in_this_process = folder + "/" + prefix + "XXXXXX";
  const auto held = create_locked_temp_file(in_this_process);
  ASSERT_TRUE(held);
  std::string in_child = folder + "/" + prefix + "XXXXXX";
  const pid_t child = hold_in_child(in_child);
  ASSERT_GT(child, 0);

  remove_stale_temp_files(folder, prefix);
  const std::string held_name = std::filesystem::path(in_this_process).filename();
  const std::string child_name = std::filesystem::path(in_child).filename();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{prefix + "toolong", ".settings.dat.tmp-BBBBBB", "target.txt",
                                                         prefix + "LINKED", prefix + "FIFOFI", held_name,
                                                         child_name}));
  EXPECT_FALSE(fifo.released());

  // Once their holders are gone, the two are leftovers like any other.
  ::close(*held);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  remove_stale_temp_files(folder, prefix);
  EXPECT_FALSE(std::filesystem::exists(in_this_process));
  EXPECT_FALSE(std::filesystem::exists(in_child));
  EXPECT_TRUE(std::filesystem::exists(dir / "target.txt"));

  remove_stale_temp_files(folder + "/missing", prefix);  // nothing to list: nothing happens
}

TEST(TempFiles, ANewFileIsLockedUntilClosed) {
  TempDir dir;
  std::string path = dir / "x.tmp-XXXXXX";
  const auto fd = create_locked_temp_file(path);
  ASSERT_TRUE(fd);
  EXPECT_NE(path, dir / "x.tmp-XXXXXX");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(*fd);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);

  std::string no_folder = dir / "missing/x.tmp-XXXXXX";
  EXPECT_EQ(create_locked_temp_file(no_folder).error(), ENOENT);
}

TEST(TempFiles, ATempFileIsRemovedUnlessRenamedOverItsTarget) {
  TempDir dir;
  const std::string target = dir.write("s.dat", "old");
  std::string kept;
  {
    auto temp = TempFile::create(dir / ".s.dat.tmp-XXXXXX");
    ASSERT_TRUE(temp);
    kept = temp->path();
    ASSERT_TRUE(temp->write_all("new, not kept"));
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));

  auto temp = TempFile::create(dir / ".s.dat.tmp-XXXXXX");
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->write_all("new"));
  ASSERT_TRUE(temp->sync());
  ASSERT_TRUE(temp->set_mode(0640));
  ASSERT_TRUE(temp->rename_over(target));
  EXPECT_EQ(testing::read_text(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"s.dat"});
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// From now on every flock(2) of this process fails with `error`, as on a file system that has no
// locks. Cannot be undone: for a child process only.
bool make_flock_fail(int error) {
#ifdef __NR_flock
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)error;
  return false;
#endif
}

// Where the lock cannot be taken, no temporary file is made: unlocked, it would pass for a
// leftover that another process's clean-up may remove while it is written.
TEST(TempFiles, CreationFailsWhenTheLockCannotBeTaken) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!make_flock_fail(ENOLCK)) ::_exit(3);
    std::string path = dir / "x.tmp-XXXXXX";
    const auto fd = create_locked_temp_file(path);
    const auto temp = TempFile::create(dir / "y.tmp-XXXXXX");
    ::_exit(!fd && fd.error() == ENOLCK && !temp && temp.error() == ENOLCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "a seccomp filter cannot be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the creation did not fail with the lock's error";
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace vantrel::fs
