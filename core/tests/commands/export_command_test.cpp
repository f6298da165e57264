/*
 * Runs copy_files_with_tree_to_clipboard on a small real folder and compares the exact text left
 * on the test clipboard. The fixture writes demo with two files, and copy sends one call and
 * returns its answer. A successful call answers just null, so the result is read from the
 * clipboard, and paths left out show up as warnings on standard error, captured around the call.
 * Each test gets a fresh harness, whose clipboard holds nullopt until an export succeeds.
 */
#include "commands/export_command.h"

#include <gtest/gtest.h>

#include "support/command_harness.h"

namespace vantrel::commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("demo/notes.txt", "hello\n");
    dir_.write("demo/src/app.cfg", "mode = quiet");
    root_ = dir_ / "demo";
  }
  CommandAnswer copy(const std::vector<std::string>& selected, const std::string& option, std::string dir = "") {
    // An empty dir stands for root_, so this helper cannot send an empty dirPath.
    return harness_.call("copy_files_with_tree_to_clipboard",
                         json{{"dirPath", dir.empty() ? root_ : dir}, {"selectedFilePaths", selected}, {"treeOption", option}});
  }
  testing::TempDir dir_;
  std::string root_;
  CommandHarness harness_;
};

TEST_F(ExportCommand, WorkedExampleWithEachTreeOption) {
  // The files follow the order of the selection, and the extension labels the fence. app.cfg has
  // no final newline and notes.txt has one, yet both end with a single line break before the
  // closing fence.
  const std::string contents = "<file_contents>\nFile: " + root_ + "/src/app.cfg\n```cfg\nmode = quiet\n```\n\nFile: " +
                               root_ + "/notes.txt\n```txt\nhello\n```\n\n</file_contents>";
  const std::vector<std::string> both = {root_ + "/src/app.cfg", root_ + "/notes.txt"};

  ASSERT_EQ(copy(both, "include").json, "null");
  EXPECT_EQ(harness_.clipboard().last(),
            "<file_map>\n" + root_ + "\n└── demo\n    ├── src\n    │   └── app.cfg\n    └── notes.txt\n</file_map>\n\n" +
                contents);

  // src holds no selected file, so its whole branch is missing from the tree.
  ASSERT_EQ(copy({root_ + "/notes.txt"}, "include-only-selected").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), "<file_map>\n" + root_ + "\n└── demo\n    └── notes.txt\n</file_map>\n\n" +
                                             "<file_contents>\nFile: " + root_ +
                                             "/notes.txt\n```txt\nhello\n```\n\n</file_contents>");

  ASSERT_EQ(copy(both, "do-not-include").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), contents);

  // Without a tree the folder still bounds what is read: under a folder that is not there,
  // nothing is, and the export still succeeds.
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(copy(both, "do-not-include", "/no/such/folder").json, "null");
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(harness_.clipboard().last(), "<file_contents>\n</file_contents>");
  EXPECT_EQ(warnings, "Warning: File lies outside the workspace folder: \"" + both[0] + "\"\n" +
                          "Warning: File lies outside the workspace folder: \"" + both[1] + "\"\n");
}

TEST_F(ExportCommand, RefusalsLeaveTheClipboardAlone) {
  for (const char* option : {"Include", "include ", "", "none"}) {
    // The folder does not exist either, yet the answer names the option: the option is checked
    // before the folder.
    EXPECT_EQ(copy({root_ + "/notes.txt"}, option, "/no/such/folder").json, "\"Invalid tree option\"") << option;
  }
  EXPECT_EQ(copy({root_ + "/notes.txt"}, "include", root_ + "/notes.txt").json,
            json("Directory does not exist or is not a directory: \"" + root_ + "/notes.txt\"").dump());
  EXPECT_TRUE(harness_.clipboard().last() == std::nullopt);

  // The next call asks for no tree and no files, which leaves opening the clipboard as the step
  // that fails.
  harness_.clipboard().fail_open("no display");
  EXPECT_EQ(copy({}, "do-not-include").json, "\"Failed to access clipboard: no display\"");
}

TEST_F(ExportCommand, EmptySelectionAndPathsOutsideTheFolder) {
  ASSERT_EQ(copy({}, "include-only-selected").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), "<file_map>\n" + root_ + "\n</file_map>\n\n<file_contents>\n</file_contents>");

  // A path outside dirPath is left out, with a warning each time it is listed; an ignored file
  // inside is exported although the tree does not show it.
  const std::string outside = dir_.write("elsewhere.txt", "x\n");
  const std::string ignored = dir_.write("demo/run.log", "y\n");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(copy({outside, ignored, outside}, "include-only-selected").json, "null");
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // run.log is the only selected path inside the folder and it is ignored, so the tree is as empty
  // as with no selection.
  EXPECT_EQ(harness_.clipboard().last(), "<file_map>\n" + root_ + "\n</file_map>\n\n<file_contents>\nFile: " + ignored +
                                             "\n```log\ny\n```\n\n</file_contents>");
  const std::string warning = "Warning: File lies outside the workspace folder: \"" + outside + "\"\n";
  EXPECT_EQ(warnings, warning + warning);
}

}  // namespace
}  // namespace vantrel::commands
