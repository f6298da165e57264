/*
 * Turns a workspace folder's .gitignore and a built-in pattern list into one matcher, and answers
 * whether a path is ignored. The folder's file goes into the builder first and the defaults after
 * it, because in gitignore rules the last matching pattern decides. Problems in that file only
 * produce a warning, while a refused default line ends the build. The tests work on paths relative
 * to the root, so a full path is first stripped of it.
 */
#include "services/file_service/ignore_list.h"

#include <sys/stat.h>

#include <iostream>

#include "platform/fs/path_calls.h"
#include "platform/text/path_below.h"

namespace vantrel::services::file_service {

const std::string_view kDefaultIgnorePatterns =
    "\n"
    "scrivlet/\n"
    ".git/\n"
    "node_modules/\n"
    "target/\n"
    "dist/\n"
    "build/\n"
    ".vscode/\n"
    ".idea/\n"
    ".DS_Store\n"
    "*.png\n"
    "*.jpg\n"
    "*.jpeg\n"
    "*.gif\n"
    "*.webp\n"
    "*.pdf\n"
    "*.exe\n"
    "*.dll\n"
    "*.so\n"
    "*.zip\n"
    "*.tar\n"
    "*.gz\n"
    "*.lock\n"
    "*.log\n";

namespace {

// Adds a slash only where one is needed: "/w" gives "/w/.gitignore", "/" gives "/.gitignore", and
// an empty root gives the bare name.
std::string join_path(std::string_view root, std::string_view name) {
  std::string out(root);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

}  // namespace

std::expected<gitignore::GitignoreMatcher, std::string> build_ignore_list(std::string_view root_text) {
  return build_ignore_list(root_text, std::cerr);
}

std::expected<gitignore::GitignoreMatcher, std::string> build_ignore_list(std::string_view root_text,
                                                                          std::ostream& warnings) {
  gitignore::GitignoreBuilder builder{std::string(root_text)};

  const std::string gitignore_path = join_path(root_text, ".gitignore");
  if (fs::stat_path(gitignore_path)) {
    if (auto problem = builder.add_file(gitignore_path)) {
      // One write of the whole warning, so that a line another thread writes to the same
      // stream lands before or after it, never inside.
      const std::string line = "Warning: Failed to parse .gitignore: " + *problem + "\n";
      warnings.write(line.data(), static_cast<std::streamsize>(line.size()));
      warnings.flush();
    }
  }

  std::string_view rest = kDefaultIgnorePatterns;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // Without a line feed, lf is npos and the line above took all that was left, so the rest must
    // become empty: lf + 1 would wrap to 0 and the loop would never end.
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto added = builder.add_line(std::nullopt, trim(line)); !added) return std::unexpected(added.error());
  }
  return builder.build();
}

std::string relative_to_root(std::string_view root, std::string_view path) {
  return text::path_below(root, path).value_or(std::string(path));
}

bool is_ignored_entry(const gitignore::GitignoreMatcher& matcher, std::string_view relative_path, bool is_dir) {
  return matcher.matched(relative_path, is_dir) == gitignore::Match::kIgnore;
}

bool is_ignored(const gitignore::GitignoreMatcher& matcher, std::string_view root, std::string_view path) {
  // A path that no longer exists has no stat result and is tested as a non-folder, so a
  // folder-only pattern such as "build/" does not match a deleted build folder.
  const auto st = fs::stat_path(std::string(path));
  const bool is_dir = st && S_ISDIR(st->st_mode);
  return is_ignored_entry(matcher, relative_to_root(root, path), is_dir);
}

}  // namespace vantrel::services::file_service
