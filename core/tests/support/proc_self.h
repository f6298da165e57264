#pragma once

// What this test process holds, read from /proc/self: to check that components release
// their descriptors and inotify watches.

#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::testing {

// The number of inotify watches held by this process (the "inotify wd:" lines of the
// fdinfo of every inotify descriptor).
inline size_t process_inotify_watches() {
  size_t watches = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("inotify wd:", 0) == 0) ++watches;
    }
  }
  return watches;
}

// The number of open descriptors of this process.
inline size_t process_open_fds() {
  size_t fds = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++fds;
  }
  return fds;
}

}  // namespace vantrel::testing
