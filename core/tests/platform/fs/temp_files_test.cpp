/*
 * Checks the life of a temporary file: it is created under a lock, written, and then either
 * renamed over its target or removed with its owner. The lock is what tells a file in use from a
 * leftover, so the tests look at it from several sides: a second descriptor in the same process, a
 * writer in a forked child that is later killed, and a child in which flock itself is made to
 * fail. Directory listings taken through names_in show which files survived.
 */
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
#include <optional>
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
// the child is killed; a killed writer leaves its file behind. Fills `path` with the file's path.
pid_t hold_in_child(const std::string& path_template, std::string& path) {
  // The pipe carries the path to the parent and also tells it that the file exists, since the
  // child writes only after the creation has succeeded.
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  // The child leaves through _exit, so destructors and exit handlers copied from the parent do not
  // run in it.
  if (child == 0) {
    ::close(report[0]);
    auto temp = TempFile::create(path_template);
    if (!temp) ::_exit(1);
    const std::string& name = temp->path();
    if (::write(report[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
    ::close(report[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char buffer[4096];
  ssize_t n = 0;
  // Reading ends at end of file, which needs both copies of the write end closed: the parent's
  // above and the child's once it has sent the path. Left open in the parent, it would block this
  // loop for good.
  path.clear();
  while (child > 0 && (n = ::read(report[0], buffer, sizeof buffer)) > 0) path.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  if (child > 0 && path.empty()) {  // the child could not make it
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

TEST(TempFiles, LeftoversGoFilesInUseAndOtherNamesStay) {
  TempDir dir;
  const std::string folder = dir.str();
  const std::string prefix = ".cache.dat.tmp-";
  // Of these names only the AAAAAA one should go. The suffix toolong has seven characters where
  // the template has six; LINKED and FIFOFI do have six, so it is their type, a link and a FIFO,
  // that must keep them.
  dir.write(prefix + "AAAAAA", "left by a killed save");
  dir.write(prefix + "toolong", "not a name mkostemp makes");
  dir.write(".settings.dat.tmp-BBBBBB", "another store's");
  dir.write("target.txt", "someone's file");
  std::filesystem::create_symlink(dir / "target.txt", dir / (prefix + "LINKED"));
  testing::BlockedFifoWriter fifo(dir / (prefix + "FIFOFI"));
  ASSERT_TRUE(fifo.ready());

  const auto held = TempFile::create(folder + "/" + prefix + "XXXXXX");
  ASSERT_TRUE(held);
  std::string in_child;
  const pid_t child = hold_in_child(folder + "/" + prefix + "XXXXXX", in_child);
  ASSERT_GT(child, 0);

  remove_stale_temp_files(folder, prefix);
  const std::string held_name = std::filesystem::path(held->path()).filename();
  const std::string child_name = std::filesystem::path(in_child).filename();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{prefix + "toolong", ".settings.dat.tmp-BBBBBB", "target.txt",
                                                         prefix + "LINKED", prefix + "FIFOFI", held_name,
                                                         child_name}));
  EXPECT_FALSE(fifo.released());

  // Once its writer is killed, the child's file is a leftover like any other; the live one
  // in this process still stays.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Waiting for the child makes sure it is gone, and with it the descriptor that held the lock,
  // before the second clean-up runs.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_TRUE(std::filesystem::exists(in_child));
  remove_stale_temp_files(folder, prefix);
  EXPECT_FALSE(std::filesystem::exists(in_child));
  EXPECT_TRUE(std::filesystem::exists(held->path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "target.txt"));

  remove_stale_temp_files(folder + "/missing", prefix);  // nothing to list: nothing happens
}

TEST(TempFiles, ANewFileIsLockedUntilItGoes) {
  TempDir dir;
  // The scope below destroys the moved-from TempFile, which must neither remove the file nor drop
  // the lock now held here.
  std::optional<TempFile> temp;
  {
    auto created = TempFile::create(dir / "x.tmp-XXXXXX");
    ASSERT_TRUE(created);
    temp.emplace(std::move(*created));
  }
  const std::string path = temp->path();
  EXPECT_NE(path, dir / "x.tmp-XXXXXX");
  EXPECT_TRUE(path.starts_with(dir / "x.tmp-"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // flock locks belong to an open file description, so this second open conflicts with the first
  // even inside one process.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  temp.reset();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);

  EXPECT_EQ(TempFile::create(dir / "missing/x.tmp-XXXXXX").error(), ENOENT);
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
  // The architecture is checked first because system call numbers differ between architectures: a
  // match jumps over the first ALLOW, anything else is allowed. Then the call number decides:
  // flock falls through to the ERRNO return, and another number skips one instruction to the last
  // ALLOW.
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
  // Without privileges the kernel takes a filter only after no_new_privs is set, hence this order.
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
    const auto temp = TempFile::create(dir / "x.tmp-XXXXXX");
    ::_exit(!temp && temp.error() == ENOLCK ? 0 : 1);
  }
  // Exit code 0 means that creation failed with ENOLCK, 1 that it did something else, and 3 that
  // no filter could be installed, which skips the test instead of failing it.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "a seccomp filter cannot be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the creation did not fail with the lock's error";
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace vantrel::fs
