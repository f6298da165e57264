#include "platform/fs/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"

namespace vantrel::fs {
namespace {

constexpr size_t kRandomLetters = 6;  // what mkostemp puts in place of "XXXXXX"
constexpr int kCreateAttempts = 8;

void lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<int, int> create_locked_temp_file(std::string& path_template) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = path_template;
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    lock_exclusive(fd);
    // Between the creation and the lock another process may have taken the new file for a
    // leftover and removed it: then it has no name any more, and a fresh one is made.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_template = std::move(path);
      return fd;
    }
    ::close(fd);
  }
  return std::unexpected(EEXIST);
}

void remove_stale_temp_files(const std::string& folder, std::string_view name_prefix) {
  auto listing = open_dir_stream(folder);
  if (!listing) return;
  DIR* dir = *listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(name_prefix) || name.size() != name_prefix.size() + kRandomLetters) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    auto fd = open_regular_file(path, &st, Follow::kNo);
    if (!fd) continue;
    // The lock is free only when no writer holds the file (a writer locks it right after
    // creating it, see create_locked_temp_file).
    if (st.st_uid == ::geteuid() && ::flock(*fd, LOCK_EX | LOCK_NB) == 0) (void)remove_path(path);
    ::close(*fd);
  }
  ::closedir(dir);
}

}  // namespace vantrel::fs
