/*
 * Drives the two token counting commands by name through a CommandHarness and compares the JSON
 * text they answer, for counts as well as for refusals.
 */
#include "commands/token_commands.h"

#include <gtest/gtest.h>

#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace vantrel::commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;
using testing::TempDir;

TEST(TokenCommands, AnswerCountsAndRejectWithTheServiceText) {
  CommandHarness harness;
  TempDir dir;
  const std::string a = dir.write("a.txt", "hello world");
  // The length is given because a plain literal would end at its NUL; this way the file holds that
  // one byte, which counts as 0 tokens.
  const std::string b = dir.write("b \xC3\xA9.bin", std::string("\0", 1));

  EXPECT_EQ(harness.call("calculate_file_tokens", json{{"filePath", a}}.dump()).json, "2");
  const CommandAnswer missing = harness.call("calculate_file_tokens", json{{"filePath", dir / "x"}}.dump());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, json("File does not exist: \"" + dir.str() + "/x\"").dump());

  // `a` is asked for twice, but the answer is an object keyed by path, so three paths give two
  // entries.
  const CommandAnswer batch = harness.call("calculate_tokens_for_files", json{{"filePaths", {a, b, a}}}.dump());
  ASSERT_TRUE(batch.ok);
  EXPECT_EQ(json::parse(batch.json), (json{{a, 2}, {b, 0}}));
  EXPECT_EQ(harness.call("calculate_tokens_for_files", std::string(R"({"filePaths":[]})")).json, "{}");
  EXPECT_EQ(harness.call("calculate_tokens_for_files", std::string(R"({"filePaths":"a"})")).json,
            json(R"(invalid argument "filePaths" of command "calculate_tokens_for_files": expected an array of strings, found a string)").dump());
}

}  // namespace
}  // namespace vantrel::commands
