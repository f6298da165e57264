#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vantrel::shell {

// Resolves `rel` inside `root`: a relative path without ".." whose real location (symbolic links
// followed, its end need not exist) stays inside the real `root`. Answers the real path, or why
// it is refused (a text holding a NUL names nothing: "No such file or directory").
std::expected<std::string, std::string> path_inside(const std::string& root, std::string_view rel);

// Page file access, limited to reading and listing inside the application's data folder (the
// page calls none of it). Paths are relative to that folder:
//   "exists" {"path"} -> boolean; "stat" {"path"} -> {"isFile", "isDirectory", "size"};
//   "read_dir" {"path"} -> [{"name", "isFile", "isDirectory", "isSymlink"}];
//   "read_text_file" {"path"} -> the text (UTF-8); "read_file" {"path"} -> array of bytes.
// Files above 16 MiB are not read.
class FsFacility final : public Facility {
 public:
  std::string name() const override { return "fs"; }
  void handle(Application& app, FacilityCall call) override;
};

}  // namespace vantrel::shell
