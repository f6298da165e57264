// Paths from the page that the file system must refuse or must not open: every command that
// takes a path gives what it gives for a path the system refuses, and nothing hangs.

#include <gtest/gtest.h>

#include "platform/text/quoted_path.h"
#include "support/blocked_fifo_writer.h"
#include "support/command_harness.h"

namespace vantrel::commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

// JSON carries "\u0000" inside a text; cut at the NUL, "…/demo\0x" would be the folder "…/demo"
// and "…/notes.txt\0.png" the file notes.txt. Neither names anything.
TEST(HostilePaths, APathHoldingANulNamesNothingForEveryCommand) {
  CommandHarness harness;
  testing::TempDir dir;
  const std::string demo = dir.mkdir("demo");
  dir.write("demo/sub/inner.txt", "inner\n");
  const std::string notes = dir.write("demo/notes.txt", "hello\n");
  const std::string nul_dir = demo + std::string("\0x", 2);
  const std::string nul_file = notes + std::string("\0.png", 5);
  const std::string not_a_folder = "Directory does not exist or is not a directory: " + text::quote_path(nul_dir);

  struct Case {
    const char* cmd;
    json args;
    bool ok;
    json answer;
  };
  const Case cases[] = {
      {"open_workspace", {{"dirPath", nul_dir}}, false, {{"code", "file_tree_error"}, {"message", not_a_folder}}},
      {"get_file_tree", {{"dirPath", nul_dir}, {"withTokens", true}}, false, not_a_folder},
      {"get_file_tree", {{"dirPath", demo + std::string("/\0", 2)}, {"withTokens", false}}, false,
       "Directory does not exist or is not a directory: " + text::quote_path(demo + std::string("/\0", 2))},
      {"start_watching_command", {{"dirPath", nul_dir}}, false, "Not a directory: " + nul_dir},
      {"calculate_file_tokens", {{"filePath", nul_file}}, false, "File does not exist: " + text::quote_path(nul_file)},
      {"calculate_tokens_for_files", {{"filePaths", {nul_file}}}, true, {{nul_file, 0}}},
      {"copy_files_with_tree_to_clipboard",
       {{"dirPath", nul_dir}, {"selectedFilePaths", {notes}}, {"treeOption", "include"}}, false, not_a_folder},
      {"copy_files_with_tree_to_clipboard",
       {{"dirPath", demo}, {"selectedFilePaths", {nul_file}}, {"treeOption", "do-not-include"}}, true, nullptr},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    const CommandAnswer answer = harness.call(c.cmd, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(answer.json, c.answer.dump()) << c.cmd << " " << c.args.dump();
  }
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // The export left the path out, with the warning for a file that does not exist.
  EXPECT_EQ(harness.clipboard().last(), "<file_contents>\n</file_contents>");
  EXPECT_NE(warnings.find("Warning: File does not exist: " + text::quote_path(nul_file) + "\n"), std::string::npos)
      << warnings;
  // Nothing was cached for it: the same batch again still finds no modification time.
  EXPECT_FALSE(services::cache_service::check_cache(nul_file, 0, *harness.context()->cache_state).value());
}

// Nothing that is not a regular file is opened for reading: a writer blocked on a FIFO in the
// workspace, or on a FIFO standing as its .gitignore, stays blocked through every command.
TEST(HostilePaths, AFifoInTheWorkspaceIsNeverOpened) {
  CommandHarness harness;
  testing::TempDir dir;
  const std::string text_file = dir.write("a.txt", "hello\n");
  testing::BlockedFifoWriter pipe(dir / "pipe.txt");
  testing::BlockedFifoWriter gitignore(dir / ".gitignore");
  ASSERT_TRUE(pipe.ready() && gitignore.ready());

  ::testing::internal::CaptureStderr();
  const CommandAnswer tree = harness.call("get_file_tree", json{{"dirPath", dir.str()}, {"withTokens", true}});
  const CommandAnswer batch =
      harness.call("calculate_tokens_for_files", json{{"filePaths", {pipe.path(), gitignore.path(), text_file}}});
  const CommandAnswer one = harness.call("calculate_file_tokens", json{{"filePath", pipe.path()}});
  const CommandAnswer exported = harness.call(
      "copy_files_with_tree_to_clipboard",
      json{{"dirPath", dir.str()}, {"selectedFilePaths", {pipe.path(), text_file}}, {"treeOption", "include"}});
  const CommandAnswer opened = harness.call("open_workspace", json{{"dirPath", dir.str()}});
  const std::string warnings = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(tree.ok) << tree.json;
  const json nodes = json::parse(tree.json)[0]["children"];
  for (const json& node : nodes) {
    if (node["path"] != text_file) {
      EXPECT_EQ(node["token_count"], 0) << node.dump();  // taken as binary
    }
  }
  ASSERT_TRUE(batch.ok) << batch.json;
  EXPECT_EQ(json::parse(batch.json)[pipe.path()], 0);
  EXPECT_EQ(json::parse(batch.json)[gitignore.path()], 0);
  EXPECT_EQ(one.json, json("File does not exist: " + text::quote_path(pipe.path())).dump());
  ASSERT_TRUE(exported.ok) << exported.json;
  EXPECT_EQ(harness.clipboard().last()->find("File: " + pipe.path()), std::string::npos);
  EXPECT_NE(harness.clipboard().last()->find("File: " + text_file), std::string::npos);
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_NE(warnings.find("Warning: Failed to parse .gitignore: failed to read " + gitignore.path() +
                          ": not a regular file\n"),
            std::string::npos)
      << warnings;

  EXPECT_FALSE(pipe.released());
  EXPECT_FALSE(gitignore.released());
}

}  // namespace
}  // namespace vantrel::commands
