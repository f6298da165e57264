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
    return harness_.call("copy_files_with_tree_to_clipboard",
                         json{{"dirPath", dir.empty() ? root_ : dir}, {"selectedFilePaths", selected}, {"treeOption", option}});
  }
  testing::TempDir dir_;
  std::string root_;
  CommandHarness harness_;
};

TEST_F(ExportCommand, WorkedExampleWithEachTreeOption) {
  const std::string contents = "<file_contents>\nFile: " + root_ + "/src/app.cfg\n```cfg\nmode = quiet\n```\n\nFile: " +
                               root_ + "/notes.txt\n```txt\nhello\n```\n\n</file_contents>";
  const std::vector<std::string> both = {root_ + "/src/app.cfg", root_ + "/notes.txt"};

  ASSERT_EQ(copy(both, "include").json, "null");
  EXPECT_EQ(harness_.clipboard().last(),
            "<file_map>\n" + root_ + "\n└── demo\n    ├── src\n    │   └── app.cfg\n    └── notes.txt\n</file_map>\n\n" +
                contents);

  ASSERT_EQ(copy({root_ + "/notes.txt"}, "include-only-selected").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), "<file_map>\n" + root_ + "\n└── demo\n    └── notes.txt\n</file_map>\n\n" +
                                             "<file_contents>\nFile: " + root_ +
                                             "/notes.txt\n```txt\nhello\n```\n\n</file_contents>");

  ASSERT_EQ(copy(both, "do-not-include", "/no/such/folder").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), contents);
}

TEST_F(ExportCommand, RefusalsLeaveTheClipboardAlone) {
  for (const char* option : {"Include", "include ", "", "none"}) {
    EXPECT_EQ(copy({root_ + "/notes.txt"}, option, "/no/such/folder").json, "\"Invalid tree option\"") << option;
  }
  EXPECT_EQ(copy({root_ + "/notes.txt"}, "include", root_ + "/notes.txt").json,
            json("Directory does not exist or is not a directory: \"" + root_ + "/notes.txt\"").dump());
  EXPECT_TRUE(harness_.clipboard().last() == std::nullopt);

  harness_.clipboard().fail_open("no display");
  EXPECT_EQ(copy({}, "do-not-include").json, "\"Failed to access clipboard: no display\"");
}

TEST_F(ExportCommand, EmptySelectionAndPathsOutsideTheTree) {
  ASSERT_EQ(copy({}, "include-only-selected").json, "null");
  EXPECT_EQ(harness_.clipboard().last(), "<file_map>\n" + root_ + "\n</file_map>\n\n<file_contents>\n</file_contents>");

  const std::string outside = dir_.write("elsewhere.log", "x\n");
  ASSERT_EQ(copy({outside, outside}, "include-only-selected").json, "null");
  const std::string block = "File: " + outside + "\n```log\nx\n```\n\n";
  EXPECT_EQ(harness_.clipboard().last(),
            "<file_map>\n" + root_ + "\n</file_map>\n\n<file_contents>\n" + block + block + "</file_contents>");
}

}  // namespace
}  // namespace vantrel::commands
