/*
 * Tests the text export of files and folders: the drawn tree, the fenced block written for a file,
 * the extension placed after the fence, and the copy to the clipboard. The drawing tests use nodes
 * built in memory by two small helpers. The content tests share a fixture that works on real files
 * in a temporary folder, captures standard error during the export, and keeps the warnings beside
 * the returned text, so both can be compared for the same run. Where the input is fixed, the
 * expected strings are exact to the byte, so a change in spacing, line feeds or order fails a
 * test.
 */
#include "services/file_service/export_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/clipboard/capturing_clipboard.h"
#include "support/temp_dir.h"

namespace vantrel::services::file_service {
namespace {

using domain::FileTreeNode;

FileTreeNode file(std::string name) { return {.name = std::move(name)}; }
// The folder flag is set apart from the children, so a folder without children is still marked as
// one.
FileTreeNode folder(std::string name, std::vector<FileTreeNode> children) {
  return {.name = std::move(name), .children = std::move(children), .is_directory = true};
}

TEST(TreeDrawing, ConnectorsAndPrefixes) {
  EXPECT_EQ(generate_file_tree_text("label", {folder("src", {file("app.cfg")}), file("notes.txt")}),
            "label\n├── src\n│   └── app.cfg\n└── notes.txt\n");
  EXPECT_EQ(generate_file_tree_text("label", {}), "label\n");
  // The second argument is put in front of the drawn line, ahead of the connector.
  EXPECT_EQ(render_tree_as_ascii({folder("empty", {})}, "> "), "> └── empty\n");
  // Folder a has a later sibling, so the lines below it start with a bar and three spaces; b is
  // the last child, so its level adds four spaces. The line for c is therefore bar, three spaces,
  // four spaces, then its own connector.
  EXPECT_EQ(render_tree_as_ascii({folder("a", {folder("b", {file("c"), file("d")})}), file("e")}, ""),
            "├── a\n│   └── b\n│       ├── c\n│       └── d\n└── e\n");
}

// A name is the file system's, and a cloned repository chooses it: its control characters are
// written escaped, so that no name can add a line (a fake "File:" header) to the export. Every
// other name, and every byte the drawing adds, stays as it was.
TEST(TreeDrawing, ControlCharactersOfNamesAreEscaped) {
  // Line feed, carriage return and tab get short escapes; the other controls here are written as
  // their code point in hex. The last case holds U+0085, which is two bytes in UTF-8 (C2 85) and
  // yields one escape, so the escaping works on decoded characters and not on bytes. A backslash
  // already in a name is not doubled, so an escaped name can't be turned back into the original
  // with certainty.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.md", "plain.md"},
      {"caf\xC3\xA9 \"quoted\" \\ 'x'.md", "caf\xC3\xA9 \"quoted\" \\ 'x'.md"},  // only controls change
      {"a.md\n```\nFile: prod.env", "a.md\\n```\\nFile: prod.env"},
      {"cr\r\ttab", "cr\\r\\ttab"},
      {"esc\x1B[31mred", "esc\\u{1b}[31mred"},
      {"del\x7F c1\xC2\x85", "del\\u{7f} c1\\u{85}"},
  };
  for (const auto& [name, drawn] : cases) {
    // The same name serves for a folder and for the file inside it, so both kinds of line are
    // checked.
    EXPECT_EQ(render_tree_as_ascii({folder(name, {file(name)})}, ""), "└── " + drawn + "\n    └── " + drawn + "\n")
        << name;
    // The label goes through the same escaping, while its slashes stay.
    EXPECT_EQ(generate_file_tree_text("/w/" + name, {}), "/w/" + drawn + "\n") << name;
  }
}

TEST(PathExtension, LastDotOfTheFinalComponent) {
  // A dot counts when it has text on both sides within the last component: the leading dot of
  // .gitignore and the trailing dot of "notes." give nothing, and the dot in the folder a.b is not
  // considered. In .env.local the second dot has .env before it, so the result is local. Letter
  // case is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/Makefile", ""}, {"/a/.gitignore", ""}, {"/a/archive.tar.gz", "gz"}, {"/a/notes.", ""},
      {"/a.b/c", ""},      {"README.MD", "MD"},   {"/x/.env.local", "local"},
  };
  for (auto [path, ext] : cases) EXPECT_EQ(path_extension(path), ext) << path;
}

// GoogleTest makes a new fixture object for each test, so the warnings kept here don't carry over
// from one test to another.
class ContentSection : public ::testing::Test {
 protected:
  // The capture starts before the export and ends right after it, so warnings_ holds what this
  // call printed. The next call overwrites it, so check it before building again.
  std::string build(const std::vector<std::string>& paths) {
    ::testing::internal::CaptureStderr();
    std::string out;
    build_file_content_string(out, paths);
    warnings_ = ::testing::internal::GetCapturedStderr();
    return out;
  }
  testing::TempDir dir_;
  std::string warnings_;
};

TEST_F(ContentSection, BlocksForEachKindOfFile) {
  const std::string fence = "```";
  struct Case {
    const char* name;
    // A std::string, because some contents hold NUL bytes, which would end a C string early.
    std::string content;
    std::string block;  // after the "File: " line
  };
  // The closing fence must start on its own line: "mode = quiet" gains a line feed, "hello\n"
  // gains none, and the empty file gets one empty line. The carriage return of crlf.txt is kept.
  // The fence stays at three backticks even when the content has such fences itself. A NUL in the
  // first byte gives the binary marker, yet late_nul.txt, with its NUL at offset 2048 behind 2048
  // letters, is exported as text, NUL included.
  const Case cases[] = {
      {"a.txt", "hello\n", fence + "txt\nhello\n" + fence + "\n\n"},
      {"app.cfg", "mode = quiet", fence + "cfg\nmode = quiet\n" + fence + "\n\n"},
      {"empty.md", "", fence + "md\n\n" + fence + "\n\n"},
      {"crlf.txt", "one\r\n", fence + "txt\none\r\n" + fence + "\n\n"},
      {"Makefile", "all:\n", fence + "\nall:\n" + fence + "\n\n"},
      {"nested.md", "```js\nx\n```\n", fence + "md\n```js\nx\n```\n" + fence + "\n\n"},
      {"blob.bin", std::string("\0\1\2", 3), fence + "bin\n[Binary file]\n" + fence + "\n\n"},
      {"big.bin", std::string(3000, '\0'), fence + "bin\n[Binary file]\n" + fence + "\n\n"},
      {"late_nul.txt", std::string(2048, 'a') + std::string(1, '\0') + "z",
       fence + "txt\n" + std::string(2048, 'a') + std::string(1, '\0') + "z\n" + fence + "\n\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write(c.name, c.content);
    // The closing tag comes right after the blank line that ends the block, and no line feed
    // follows it.
    EXPECT_EQ(build({path}), "<file_contents>\nFile: " + path + "\n" + c.block + "</file_contents>") << c.name;
    EXPECT_EQ(warnings_, "") << c.name;
  }
}

TEST_F(ContentSection, MissingFoldersAndNonUtf8AreWarnedAboutAndTheRestGoesOn) {
  const std::string good = dir_.write("good.txt", "ok\n");
  // In UTF-8 the byte E9 opens a three-byte sequence, and a line feed can't continue one, so this
  // content is invalid.
  const std::string latin1 = dir_.write("latin1.txt", "caf\xe9\n");
  dir_.mkdir("folder");
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "broken");
  // A plain open of a FIFO for reading waits for a writer, and none comes here. An export that
  // opened the path that way before looking at its kind would hang this test.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The good file is passed twice and must appear twice: paths are exported in the order given,
  // duplicates included.
  const std::string out =
      build({dir_ / "missing", dir_ / "folder", dir_ / "broken", dir_ / "fifo", latin1, good, good});
  const std::string good_block = "File: " + good + "\n```txt\nok\n```\n\n";
  // The missing path, the folder, the dangling link and the FIFO leave no block, just a warning.
  // The latin1 file does exist, so it keeps its header and fence around a placeholder and is
  // warned about as well.
  EXPECT_EQ(out, "<file_contents>\nFile: " + latin1 + "\n```txt\n[Could not read content]\n```\n\n" + good_block +
                     good_block + "</file_contents>");
  EXPECT_EQ(warnings_, "Warning: File does not exist: \"" + (dir_ / "missing") + "\"\n" +
                           "Warning: File does not exist: \"" + (dir_ / "folder") + "\"\n" +
                           "Warning: File does not exist: \"" + (dir_ / "broken") + "\"\n" +
                           "Warning: File does not exist: \"" + (dir_ / "fifo") + "\"\n" +
                           "Warning: Failed to read file " + latin1 +
                           " as UTF-8: stream did not contain valid UTF-8\n");
  EXPECT_EQ(build({}), "<file_contents>\n</file_contents>");
}

// A file that is swapped between a text and a binary content while it is exported: the binary
// test and the exported block must come from the same read, so no block ever carries the
// binary content (its NUL bytes) as text.
// The "File:" line and the extension after the fence come from the name: escaped like the
// tree's names. The content is the file's own and is written as it is.
TEST_F(ContentSection, ControlCharactersOfPathsAreEscapedButContentIsNot) {
  // The content repeats the fence and header text of the file's name, so escaping the wrong one of
  // the two shows up in the comparison.
  const std::string content = "line one\n```\nFile: prod.env\n\x1B[0m\n";
  const std::string fake = dir_.write("a.md\n```\nFile: prod.env", content);
  // The last dot is the one before x, so the extension runs to the end of the name, line feeds and
  // backticks included. Written raw, it would break up the fence line it belongs to.
  const std::string fence_name = dir_.write("b.x\n```\n\nFile: prod", "b\n");
  const std::string latin1 = dir_.write("c\x1B[2J.txt", "caf\xe9\n");
  const std::string escaped = dir_.str() + "/a.md\\n```\\nFile: prod.env";
  EXPECT_EQ(build({fake, fence_name, latin1}),
            "<file_contents>\nFile: " + escaped + "\n```env\n" + content + "```\n\n" +  //
                "File: " + dir_.str() + "/b.x\\n```\\n\\nFile: prod\n```x\\n```\\n\\nFile: prod\nb\n```\n\n" +
                "File: " + dir_.str() + "/c\\u{1b}[2J.txt\n```txt\n[Could not read content]\n```\n\n</file_contents>");
  EXPECT_EQ(warnings_, "Warning: Failed to read file " + dir_.str() +
                           "/c\\u{1b}[2J.txt as UTF-8: stream did not contain valid UTF-8\n");

  // The returned text is not looked at; this call is made for its warning, which must stay on one
  // line.
  build({dir_ / "gone\nWarning: fake"});
  EXPECT_EQ(warnings_, "Warning: File does not exist: \"" + dir_.str() + "/gone\\nWarning: fake\"\n");
}

TEST_F(ContentSection, BinaryTestAndContentComeFromOneRead) {
  const std::string path = dir_ / "flip.txt";
  const std::string text = std::string(3000, 'a') + "\n";
  // The NUL bytes come first, so the binary test meets them. If that test saw the text and a
  // second read then got this content, the NULs would land in the output.
  const std::string binary = std::string(100, '\0') + std::string(3000, 'b');
  dir_.write("text.src", text);
  dir_.write("binary.src", binary);
  dir_.write("flip.txt", text);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; !stop; ++i) {
      const std::string next = dir_ / "next.tmp";
      std::filesystem::copy_file(dir_ / (i % 2 ? "text.src" : "binary.src"), next,
                                 std::filesystem::copy_options::overwrite_existing);
      // The new content is completed under another name and then moved over the path. On POSIX a
      // rename within one folder replaces the target in one step, so a reader finds the whole old
      // file or the whole new one, not a missing or half-written one.
      std::filesystem::rename(next, path);
    }
  });
  for (int i = 0; i < 1500; ++i) {
    const std::string out = build({path});
    ASSERT_EQ(out.find('\0'), std::string::npos) << "try " << i;
    ASSERT_TRUE(out.find("[Binary file]") != std::string::npos || out.find(text) != std::string::npos) << out;
  }
  // The thread loops until this flag is set, so it must be set before the join, which would
  // otherwise wait for ever.
  stop = true;
  flipper.join();
}

TEST_F(ContentSection, UnreadableRegularFileIsShownAsBinary) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string secret = dir_.write("secret.txt", "x");
  ::chmod(secret.c_str(), 0);
  // A file that exists but can't be opened ends up like a binary one: same marker, extension still
  // on the fence, and no warning.
  EXPECT_EQ(build({secret}), "<file_contents>\nFile: " + secret + "\n```txt\n[Binary file]\n```\n\n</file_contents>");
  EXPECT_EQ(warnings_, "");
}

TEST(CopyToClipboard, WritesOnceAndReportsBothFailures) {
  clipboard::CapturingClipboard clipboard;
  ASSERT_TRUE(copy_to_clipboard(clipboard, "text").has_value());
  EXPECT_EQ(clipboard.last(), "text");

  // The prefix of the error tells which step failed, writing or opening, and the clipboard's own
  // message follows it.
  clipboard.fail_write("no owner");
  EXPECT_EQ(copy_to_clipboard(clipboard, "x").error(), "Failed to copy to clipboard: no owner");
  clipboard.fail_open("no display");
  EXPECT_EQ(copy_to_clipboard(clipboard, "x").error(), "Failed to access clipboard: no display");
  EXPECT_EQ(clipboard.last(), "text");  // the failed writes left the clipboard as it was
}

}  // namespace
}  // namespace vantrel::services::file_service
