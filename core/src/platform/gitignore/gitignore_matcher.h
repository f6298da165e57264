#pragma once

// A gitignore-style pattern matcher: built once from a root folder, `.gitignore` files and
// single pattern lines, then only read (safe to share between threads).
//
// The patterns follow git's format (man gitignore): `*`, `?`, `[...]` classes with ranges and
// `!`/`^` negation, `**` in its leading, trailing and middle positions, backslash escapes,
// trailing spaces (unless escaped), a leading or middle `/` anchoring to the root, a trailing
// `/` limiting a pattern to folders, `!` re-including, `#` comments; matching is
// case-sensitive and the last pattern that matches decides.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::gitignore {

// The matcher's answer about one path.
enum class Match {
  kNone,       // no pattern matches
  kIgnore,     // the deciding pattern excludes the path
  kWhitelist,  // the deciding pattern is a `!` pattern that re-includes the path
};

class GitignoreMatcher {
 public:
  // Answers for `relative_path` (relative to the root, components joined by '/', no leading
  // '/'); `is_dir` tells whether the path is a folder. Only the path itself is asked about,
  // never its parent folders. Thread-safe.
  Match matched(std::string_view relative_path, bool is_dir) const;

  // The number of patterns in force.
  size_t pattern_count() const;

  struct Compiled;  // defined in the .cpp

 private:
  friend class GitignoreBuilder;
  std::shared_ptr<const Compiled> compiled_;
};

class GitignoreBuilder {
 public:
  explicit GitignoreBuilder(std::string root);

  // Reads the file at `path` and adds its lines in order. Lines accepted stay in the builder
  // even when others fail: a line that is not valid UTF-8 stops the reading of the file there
  // (the lines before it stay), a path that cannot be opened or read adds nothing, a pattern
  // the matcher rejects is skipped. Returns nullopt when every line was taken, otherwise the
  // descriptions of all the problems joined by line feeds.
  std::optional<std::string> add_file(const std::string& path);

  // Adds one pattern line (`source` names the file it came from, for messages). Blank lines
  // and comments add nothing. Fails with a description when the pattern is malformed.
  std::expected<void, std::string> add_line(std::optional<std::string> source, std::string_view line);

  // Builds the matcher from the lines added so far.
  std::expected<GitignoreMatcher, std::string> build() const;

 private:
  struct Pattern;
  std::string root_;
  std::vector<std::shared_ptr<const Pattern>> patterns_;
};

}  // namespace vantrel::gitignore
