#pragma once

#include <expected>
#include <string>

namespace vantrel::fs {

// The path that `path` names once every symbolic link at its end is followed: `path` itself
// when it is not a link (or nothing is there), else the link's target, taken from the link's
// own folder when it is relative, followed in turn. The result names no symbolic link; it may
// name nothing (a link whose target is gone answers where that target would be), so that a
// writer can create or replace the very file a link points to, in that file's own folder, and
// leave the link in place. Links in the folders above are not resolved: the system follows
// them on use. Fails with ELOOP after 40 links (the kernel's own limit), and with the errno of
// a lookup or readlink that fails for another reason than a missing file. Any thread.
std::expected<std::string, int> final_link_target(const std::string& path);

}  // namespace vantrel::fs
