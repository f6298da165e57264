#pragma once

// Git's glob matching ("wildmatch", the matcher behind .gitignore), always in path mode:
// `*` and `?` never match '/', `**` between slashes (or at either end) crosses folders,
// `[...]` is a byte class with ranges, `!`/`^` negation and the POSIX classes [:alnum:],
// [:alpha:], [:blank:], [:cntrl:], [:digit:], [:graph:], [:lower:], [:print:], [:punct:],
// [:space:], [:upper:], [:xdigit:] (ASCII only, as git's own ctype has them). A backslash
// makes the next byte literal. Matching is by bytes and case-sensitive.
//
// Pure functions over their arguments; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::gitignore {

// Matches the whole of `text` against the whole of `pattern`. A pattern that is malformed
// (see glob_problem) never matches anything, which is what git does with it.
// REQUIRES: `pattern` holds no NUL byte.
bool wildmatch(std::string_view pattern, std::string_view text);

// Describes why `pattern` can never match, or nullopt when it is well formed. Git accepts
// such patterns silently but they match nothing: an unclosed `[` class, an unknown
// `[:name:]` class, and a trailing backslash that escapes nothing.
std::optional<std::string> glob_problem(std::string_view pattern);

// The index of the ']' that closes the class opened by the '[' at `pattern[open]`, read
// the way the matcher reads it; npos when the class is not closed or names an unknown
// [:class:].
size_t glob_class_end(std::string_view pattern, size_t open);

// True when `c` has a meaning of its own in a glob (`*`, `?`, `[`, `\`).
constexpr bool is_glob_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

}  // namespace vantrel::gitignore
