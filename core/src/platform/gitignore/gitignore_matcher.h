#pragma once

// A gitignore-style pattern matcher: built once from a root folder, `.gitignore` files and
// single pattern lines, then only read (safe to share between threads).
//
// The patterns follow git's format (man gitignore): `*`, `?`, `[...]` classes with ranges and
// `!`/`^` negation, `**` in its leading, trailing and middle positions, backslash escapes,
// trailing spaces (unless escaped), a leading or middle `/` anchoring to the root, a trailing
// `/` limiting a pattern to folders, `!` re-including, `#` comments; matching is
// case-sensitive and the last pattern that matches decides.
//
// Patterns git accepts but can never match (an unclosed `[`, an unknown `[:name:]` class, a
// trailing backslash) are reported as problems and skipped; skipping them changes no answer.

#include <cstdint>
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

// One accepted pattern line, as it was written, with where it came from.
struct PatternSource {
  std::string original;             // the line after trimming trailing spaces
  std::optional<std::string> file;  // the file it was read from, if any
  uint32_t line = 0;                // 1-based line number in `file` (0 for add_line)
};

class GitignoreMatcher {
 public:
  // An empty matcher: answers kNone for everything.
  GitignoreMatcher();

  // Answers for `relative_path` (relative to the root, components joined by '/', no leading
  // '/'); `is_dir` tells whether the path is a folder. Only the path itself is asked about,
  // never its parent folders. Allocates nothing. Thread-safe.
  Match matched(std::string_view relative_path, bool is_dir) const;

  // Like matched(), but also names the pattern that decided (null for kNone). The pointer
  // lives as long as any copy of this matcher.
  Match matched_by(std::string_view relative_path, bool is_dir, const PatternSource** decided) const;

  // The number of patterns in force.
  size_t pattern_count() const;

  // The root folder the builder was made for.
  const std::string& root() const;

  struct Compiled;  // defined in the .cpp

 private:
  friend class GitignoreBuilder;
  std::shared_ptr<const Compiled> compiled_;
};

class GitignoreBuilder {
 public:
  explicit GitignoreBuilder(std::string root);
  ~GitignoreBuilder();
  GitignoreBuilder(GitignoreBuilder&&) noexcept;
  GitignoreBuilder& operator=(GitignoreBuilder&&) noexcept;

  // Reads the file at `path` and adds its lines in order. Lines accepted stay in the builder
  // even when others fail: a line that is not valid UTF-8 stops the reading of the file there
  // (the lines before it stay), a path that cannot be opened or read (a folder, no access,
  // not a regular file: a FIFO or a device is never opened at all) adds nothing, a pattern the
  // matcher rejects is skipped. A UTF-8 byte order mark at the start is skipped and a
  // carriage return before each line feed is dropped, as git does. Returns nullopt when every
  // line was taken, otherwise the descriptions of all the problems joined by line feeds, each
  // with its control characters escaped (text::escape_controls): one line per problem.
  std::optional<std::string> add_file(const std::string& path);

  // Adds one pattern line (`source` names the file it came from, for messages). Blank lines
  // and comments add nothing. Fails with a description when the pattern is malformed.
  std::expected<void, std::string> add_line(std::optional<std::string> source, std::string_view line);

  // Builds the matcher from the lines added so far. The builder stays usable.
  std::expected<GitignoreMatcher, std::string> build() const;

  struct Pattern;  // defined in the .cpp

 private:
  std::expected<void, std::string> add_numbered_line(const std::optional<std::string>& source, uint32_t number,
                                                     std::string_view line);

  std::string root_;
  std::vector<Pattern> patterns_;
};

}  // namespace vantrel::gitignore
