#include "platform/fs/link_target.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/path_calls.h"

namespace vantrel::fs {

namespace {

// The kernel's limit on the links followed while resolving one path (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

}  // namespace

std::expected<std::string, int> final_link_target(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    const auto st = stat_path(current, Follow::kNo);
    if (!st) {
      if (st.error() == ENOENT) return current;  // nothing there yet: it is where a file would go
      return std::unexpected(st.error());
    }
    if (!S_ISLNK(st->st_mode)) return current;
    if (links == kMaxLinks) return std::unexpected(ELOOP);
    auto target = read_link(current);
    if (!target) return std::unexpected(target.error());
    if (target->empty()) return std::unexpected(ENOENT);
    if (target->front() == '/') {
      current = std::move(*target);
    } else {
      const size_t slash = current.rfind('/');
      current = slash == std::string::npos ? std::move(*target) : current.substr(0, slash + 1) + *target;
    }
  }
}

}  // namespace vantrel::fs
