/*
 * Checks how the list of ignored paths is built and queried. A typical test sets up a folder on
 * disk, builds a matcher from its .gitignore and the built-in patterns, and compares the decisions
 * and the printed warnings. The .gitignore lines go in before the built-in ones and the last
 * matching pattern decides, so order is part of what is tested. Queries come in two forms: one
 * takes the root and a path and finds out whether that path is a folder, the other takes a
 * relative path and is told. A faulty .gitignore costs a warning and some patterns, but the build
 * still succeeds.
 */
#include "services/file_service/ignore_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_dir.h"

namespace vantrel::services::file_service {
namespace {

namespace fs = std::filesystem;
using gitignore::Match;

// A workspace folder in a fresh temp dir.
class Workspace : public testing::TempDir {
 public:
  std::string root() const { return str(); }
  std::string path(const std::string& rel) const { return *this / rel; }
  // Many tests need just a name on disk, so the content defaults to a single byte.
  void file(const std::string& rel, std::string_view bytes = "x") const { write(rel, bytes); }
  void dir(const std::string& rel) const { mkdir(rel); }
};

struct Built {
  gitignore::GitignoreMatcher matcher;
  std::string warnings;
};

// Builds with the warnings sent to a string. If the build fails, the failure is recorded and an
// empty matcher is returned, so the caller's own checks still run. The error is read just in that
// case, because the macro skips its streamed part when the expectation holds.
Built build(const std::string& root) {
  std::ostringstream warnings;
  auto m = build_ignore_list(root, warnings);
  EXPECT_TRUE(m.has_value()) << m.error();
  return {m ? *m : gitignore::GitignoreMatcher(), warnings.str()};
}

TEST(BuildIgnoreList, WithoutGitignoreTheDefaultsAloneApplyAndNothingIsPrinted) {
  Workspace ws;
  // Two names that differ in case, to show that patterns compare case exactly: the first is kept,
  // the second ignored.
  ws.file("Image.PNG");
  ws.file("image.png");
  ws.file("build");            // a plain file named build stays
  ws.dir("src/build");         // a folder named build at any depth goes
  ws.dir("node_modules");
  ws.file("a/app.log");
  ws.file("a/.DS_Store");
  ws.file("dist.txt");
  ws.file(".gitignore.bak");
  // The name of a link's target doesn't count: this one points to an ignored folder, yet is kept
  // because its own name matches no pattern.
  fs::create_directory_symlink(ws.path("src/build"), ws.path("linked"));
  fs::create_symlink(ws.path("src/build"), ws.path("a/build"));  // link named build to a folder
  fs::create_symlink(ws.path("missing"), ws.path("x.lock"));     // dangling, still a name match

  const auto [m, warnings] = build(ws.root());
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(m.pattern_count(), 23u);
  // The link a/build is ignored like a folder because its kind is taken from the target. The
  // folder src is kept although it holds an ignored folder: the answer is about the path asked,
  // not about what lies below it.
  const struct {
    const char* rel;
    bool ignored;
  } cases[] = {
      {"Image.PNG", false},  {"image.png", true},    {"build", false},     {"src/build", true},
      {"node_modules", true}, {"a/app.log", true},  {"a/.DS_Store", true}, {"dist.txt", false},
      {".gitignore.bak", false}, {"a/build", true}, {"linked", false},    {"x.lock", true},
      {"src", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ignored(m, ws.root(), ws.path(c.rel)), c.ignored) << c.rel;
  }
}

TEST(BuildIgnoreList, GitignoreLinesComeFirstSoTheDefaultsWin) {
  Workspace ws;
  // The negations of *.log and build/ go against defaults and lose, because the defaults come
  // later. The negation of README.md beats *.md by the same rule, being the later line.
  ws.file(".gitignore", "*.md\n!README.md\n!*.log\n!build/\nsecret/\n");
  const auto [m, warnings] = build(ws.root());
  EXPECT_EQ(warnings, "");
  // Negated lines count as patterns too, so the five lines give five.
  EXPECT_EQ(m.pattern_count(), 5u + 23u);
  EXPECT_TRUE(is_ignored_entry(m, "notes.md", false));
  EXPECT_FALSE(is_ignored_entry(m, "README.md", false));
  // Whitelisted is an answer of its own, distinct from being ignored, and the entry query turns it
  // into false.
  EXPECT_EQ(m.matched("README.md", false), Match::kWhitelist);  // whitelisted: kept
  EXPECT_TRUE(is_ignored_entry(m, "x/app.log", false));          // a default beats the negation
  EXPECT_TRUE(is_ignored_entry(m, "build", true));
  // The one slash of secret/ is at its end, so the pattern matches at any depth, but just for
  // folders.
  EXPECT_TRUE(is_ignored_entry(m, "a/secret", true));
  EXPECT_FALSE(is_ignored_entry(m, "a/secret", false));
  EXPECT_FALSE(is_ignored(m, ws.root(), ws.path(".gitignore")));  // the file itself stays
}

TEST(BuildIgnoreList, TheGitignoreCanExcludeItself) {
  Workspace ws;
  ws.file(".gitignore", ".gitignore\n");
  const auto [m, warnings] = build(ws.root());
  // The file gets no exemption: the previous test keeps it because no pattern there names it.
  EXPECT_TRUE(is_ignored(m, ws.root(), ws.path(".gitignore")));
}

TEST(BuildIgnoreList, AFaultyGitignoreGivesOneWarningAndTheRestStillApplies) {
  struct Case {
    // Fills a fresh workspace, so the cases share no files.
    const char* name;
    std::function<void(const Workspace&)> make;
    std::vector<const char*> ignored;   // relative file paths the matcher must leave out
    std::vector<const char*> kept;
    int warning_lines;                  // lines of the one warning (problems joined by line feeds)
  };
  const Case cases[] = {
      {"one malformed pattern among valid ones",
       [](const Workspace& ws) { ws.file(".gitignore", "*.tmp\n[oops\nsecret.txt\n"); },
       {"a.tmp", "secret.txt", "x.log"}, {"[oops", "oops"}, 1},
      {"two malformed patterns: both in one warning",
       [](const Workspace& ws) { ws.file(".gitignore", "a[\n*.tmp\nb\\\n[[:nope:]]\n"); },
       {"a.tmp"}, {"b"}, 3},
      {"a folder named .gitignore: only the defaults",
       [](const Workspace& ws) { ws.dir(".gitignore"); }, {"x.log"}, {"a.tmp"}, 1},
      {"bytes that are not UTF-8 end the file there",
       [](const Workspace& ws) { ws.file(".gitignore", "*.tmp\nbad\xC3\x28name\n*.keep\n"); },
       {"a.tmp"}, {"a.keep", "bad"}, 1},
  };
  for (const auto& c : cases) {
    Workspace ws;
    c.make(ws);
    const auto [m, warnings] = build(ws.root());
    ASSERT_TRUE(warnings.starts_with("Warning: Failed to parse .gitignore: ")) << c.name << ": " << warnings;
    EXPECT_TRUE(warnings.ends_with("\n")) << c.name;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), c.warning_lines) << c.name << ": " << warnings;
    // The search starts at offset 1 to pass over the prefix checked above, so a second warning
    // would be found.
    EXPECT_EQ(warnings.find("Warning:", 1), std::string::npos) << c.name << ": " << warnings;
    // The name x.log is matched by a default, so listing it shows that the defaults outlive the
    // fault.
    for (const char* rel : c.ignored) EXPECT_TRUE(is_ignored_entry(m, rel, false)) << c.name << ": " << rel;
    for (const char* rel : c.kept) EXPECT_FALSE(is_ignored_entry(m, rel, false)) << c.name << ": " << rel;
  }
}

// The warning quotes the .gitignore's path and its faulty patterns; a line feed in the folder's
// name or an escape sequence in a pattern is written escaped, so the warning keeps one line per
// problem and prints nothing that a terminal acts on.
TEST(BuildIgnoreList, TheWarningEscapesControlCharactersOfPathAndPattern) {
  Workspace ws;
  // A line feed is a legal byte in a POSIX file name, so a folder can carry text that looks like a
  // second warning.
  const std::string root = ws.root() + "/ws\nWarning: fake";
  fs::create_directory(root);
  {
    // The stream is a temporary, so it is closed and its bytes are written out at the end of this
    // statement, before the build reads the file.
    std::ofstream(root + "/.gitignore") << "*.tmp\n[\x1B[2Joops\n";
  }
  const auto [m, warnings] = build(root);
  // One faulty pattern gives one line; the raw line feed of the folder's name would make it two.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_EQ(warnings.find('\x1B'), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("[\\u{1b}[2Joops"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find(ws.root() + "/ws\\nWarning: fake/.gitignore"), std::string::npos) << warnings;
  EXPECT_TRUE(is_ignored_entry(m, "a.tmp", false));
}

// Records each write that reaches the stream's buffer.
class WriteRecorder : public std::streambuf {
 public:
  std::vector<std::string> writes;

 protected:
  // Returning n tells the stream that the bytes were taken. One call adds one entry, so the size
  // of the list is the number of separate writes.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    writes.emplace_back(s, static_cast<size_t>(n));
    return n;
  }
  // No put area is set, so characters sent one at a time arrive here and are recorded one by one.
  // A warning sent to the stream in pieces would therefore show up as several entries.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) writes.emplace_back(1, traits_type::to_char_type(c));
    return c;
  }
};

// A line that another thread writes to standard error meanwhile lands before or after the
// warning, never inside it: the warning, all its problems included, is one write.
TEST(BuildIgnoreList, TheWarningIsWrittenWholeInOneWrite) {
  Workspace ws;
  ws.file(".gitignore", "a[\n*.tmp\nb\\\n");
  WriteRecorder recorder;
  std::ostream out(&recorder);
  ASSERT_TRUE(build_ignore_list(ws.root(), out));
  ASSERT_EQ(recorder.writes.size(), 1u);
  const std::string& line = recorder.writes[0];
  EXPECT_TRUE(line.starts_with("Warning: Failed to parse .gitignore: ")) << line;
  EXPECT_TRUE(line.ends_with("\n")) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 2) << line;
}

TEST(BuildIgnoreList, AnUnreadableGitignoreAddsNothing) {
  {
    Workspace ws;
    ws.file(".gitignore", "*.tmp\n");
    // A missing .gitignore is silent, but one that exists and can't be read is warned about, and
    // the defaults still apply.
    fs::permissions(ws.path(".gitignore"), fs::perms::none);
    if (::access(ws.path(".gitignore").c_str(), R_OK) == 0) GTEST_SKIP() << "running as root: permissions not enforced";
    const auto [m, warnings] = build(ws.root());
    EXPECT_TRUE(warnings.starts_with("Warning: Failed to parse .gitignore: ")) << warnings;
    EXPECT_FALSE(is_ignored_entry(m, "a.tmp", false));
    EXPECT_TRUE(is_ignored_entry(m, "a.log", false));
  }
}

TEST(BuildIgnoreList, SymbolicLinksAreFollowedAndADanglingOneCountsAsAbsent) {
  Workspace ws;
  ws.file("real-ignore", "*.tmp\n");
  fs::create_symlink(ws.path("real-ignore"), ws.path(".gitignore"));
  auto [m, warnings] = build(ws.root() + "/");  // a trailing slash on the root changes nothing
  EXPECT_EQ(warnings, "");
  // The pattern *.tmp stands in the link's target, so this match shows that the link was followed.
  EXPECT_TRUE(is_ignored(m, ws.root() + "/", ws.path("a.tmp")));

  Workspace dangling;
  fs::create_symlink(dangling.path("nowhere"), dangling.path(".gitignore"));
  auto [m2, warnings2] = build(dangling.root());
  EXPECT_EQ(warnings2, "");
  // The count of 23 means that the defaults alone were loaded.
  EXPECT_EQ(m2.pattern_count(), 23u);
}

TEST(IgnoreTest, RelativePathDropsTheRootsComponents) {
  // Components are compared, not characters: /wx/a starts with the text /w but not with the
  // component w, so it comes back whole. Repeated slashes and inner dots are dropped, so /w//a/./b
  // under /w gives a/b. A leading dot does count: ./w is not a root of w/a. An absolute root
  // doesn't fit a relative path, and an empty root removes nothing.
  const struct {
    const char* root;
    const char* path;
    const char* rel;
  } cases[] = {
      {"/w", "/w/a/b.txt", "a/b.txt"},
      {"/w/", "/w/a", "a"},
      {"/w", "/w//a/./b", "a/b"},
      {"/w/./", "/w/a", "a"},
      {"/w", "/w", ""},
      {"/w", "/wx/a", "/wx/a"},        // not under the root: the path itself
      {"/w/a", "/w", "/w"},
      {"w", "w/a", "a"},
      {"./w", "./w/a", "a"},
      {"./w", "w/a", "w/a"},
      {"/w", "w/a", "w/a"},
      {"", "a/b", "a/b"},
      {"/", "/a/b", "a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_to_root(c.root, c.path), c.rel) << c.root << " | " << c.path;
  }
}

TEST(IgnoreTest, APathOutsideTheRootIsAskedAsItIs) {
  Workspace ws;
  const auto [m, warnings] = build(ws.root());
  EXPECT_TRUE(is_ignored(m, ws.root(), "/elsewhere/app.log"));  // basename patterns still apply
  EXPECT_FALSE(is_ignored(m, ws.root(), "/elsewhere/build"));    // unknown kind: not a folder
  // For the root the relative path is empty, and that is not ignored.
  EXPECT_FALSE(is_ignored(m, ws.root(), ws.root()));             // the root itself
}

TEST(BuildIgnoreList, DefaultPatternText) {
  EXPECT_TRUE(kDefaultIgnorePatterns.starts_with("\nscrivlet/\n.git/\n"));
  EXPECT_TRUE(kDefaultIgnorePatterns.ends_with("*.lock\n*.log\n"));
  // The 24 line feeds are one empty first line plus 23 patterns, the number that other tests
  // expect from pattern_count. Adding a pattern to the text changes both numbers.
  EXPECT_EQ(std::count(kDefaultIgnorePatterns.begin(), kDefaultIgnorePatterns.end(), '\n'), 24);
}

}  // namespace
}  // namespace vantrel::services::file_service
