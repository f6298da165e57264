#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::text {

// The part of the path text `path` below the folder text `root`, compared component by
// component: repeated "/" and "." components do not count, except that a relative path keeps
// a leading "." as its first component; ".." is kept as written (nothing is resolved). The
// components of `path` after those of `root`, joined by "/"; the empty text when `path` is
// `root` itself; nullopt when `path` does not start with the components of `root`, or one of
// the two is absolute and the other not. Pure text work: touches no file system.
std::optional<std::string> path_below(std::string_view root, std::string_view path);

}  // namespace vantrel::text
