#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace vantrel::testing {

// Sets the access and modification times of `path` to `seconds` (and `nanos`) after the epoch;
// false when the system refuses.
inline bool set_mtime(const std::string& path, int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The modification time of `path` in whole seconds (0 when it cannot be read).
inline uint64_t mtime_secs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

// Dates `path` a minute back and returns it: its modification second ended before any read
// that follows, so a count of it may be cached (a file written in the current second is
// answered but not cached).
inline std::string settled(const std::string& path) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  set_mtime(path, now.tv_sec - 60, now.tv_nsec);
  return path;
}

}  // namespace vantrel::testing
