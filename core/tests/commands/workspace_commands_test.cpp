/*
 * Runs the open, close and tree commands through a CommandHarness over temporary folders, and
 * checks their answers together with the watcher that opening starts. The watcher is observed from
 * outside: a test opens a folder, writes a file into it and polls the harness's emitter for an
 * event with that path, or reads what closing prints. The folder has to be open before the file is
 * written, since the write is what the event reports.
 */
#include "commands/workspace_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/command_harness.h"

namespace vantrel::commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;
using namespace std::chrono_literals;

// Waits until an event naming `path` arrived, or a deadline passed.
bool wait_for_event_about(CommandHarness& harness, const std::string& path, std::chrono::seconds deadline = 20s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // Each round asks the emitter for its events again, so one that arrives during the sleep is
    // seen by the next round.
    for (const auto& [name, payload] : harness.emitter().events()) {
      if (name != "files-changed-event") continue;
      // One event carries a list of changes, and the path may stand anywhere in it.
      for (const auto& change : payload) {
        if (change["path"] == path) return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(OpenWorkspace, AnswersTheTreeWithoutCountsAndWatches) {
  CommandHarness harness;
  testing::TempDir dir;
  dir.write("a.txt", "x");
  const CommandAnswer answer = harness.call("open_workspace", json{{"dirPath", dir.str()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const json tree = json::parse(answer.json);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]["path"], dir.str());
  // Null means not counted, for the folder as for the file in it; a count of 0 would be a number.
  EXPECT_TRUE(tree[0]["token_count"].is_null());
  EXPECT_TRUE(tree[0]["children"][0]["token_count"].is_null());

  dir.write("b.txt", "y");
  EXPECT_TRUE(wait_for_event_about(harness, dir / "b.txt"));
}

TEST(OpenWorkspace, FailuresAreApiErrorsAndKeepTheEarlierWatch) {
  CommandHarness harness;
  testing::TempDir first;
  ASSERT_TRUE(harness.call("open_workspace", json{{"dirPath", first.str()}}).ok);
  // An existing file, so that the refusal concerns the kind of entry and not a missing path.
  const std::string file = first.write("plain.txt", "x");

  const CommandAnswer answer = harness.call("open_workspace", json{{"dirPath", file}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json({{"code", "file_tree_error"},
                               {"message", "Directory does not exist or is not a directory: \"" + file + "\""}})
                             .dump());
  EXPECT_EQ(answer.json.find("\"code\""), 1u);  // "code" before "message"

  // Written after the failed open, so its event can only come from a watch on the first folder
  // that is still running.
  first.write("later.txt", "x");
  EXPECT_TRUE(wait_for_event_about(harness, first / "later.txt"));
}

TEST(OpenWorkspace, OpeningBLeavesOnlyBWatched) {
  CommandHarness harness;
  testing::TempDir a, b;
  ASSERT_TRUE(harness.call("open_workspace", json{{"dirPath", a.str()}}).ok);
  ASSERT_TRUE(harness.call("open_workspace", json{{"dirPath", b.str()}}).ok);
  a.write("in-a.txt", "x");
  b.write("in-b.txt", "x");
  ASSERT_TRUE(wait_for_event_about(harness, b / "in-b.txt"));
  std::this_thread::sleep_for(700ms);  // past a quiet period: a batch from A would be out by now
  EXPECT_FALSE(wait_for_event_about(harness, a / "in-a.txt", 0s));
}

TEST(CloseWorkspace, TwiceAnswersNullAndSaysSo) {
  CommandHarness harness;
  testing::TempDir dir;
  ASSERT_TRUE(harness.call("open_workspace", json{{"dirPath", dir.str()}}).ok);
  ::testing::internal::CaptureStdout();
  // The capture begins after the open, so the text holds just what the two closes print: the first
  // stops a watcher, the second finds none, and both answer null.
  EXPECT_EQ(harness.call("close_workspace").json, "null");
  EXPECT_EQ(harness.call("close_workspace").json, "null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Stopped file watcher.\nNo active file watcher to stop.\n");
}

TEST(GetFileTree, StartsNoWatcherAndRefusesAStringFlag) {
  CommandHarness harness;
  testing::TempDir dir;
  dir.write("a.txt", "x");
  // The flag must be a JSON boolean; the string "true" is refused, not converted.
  EXPECT_FALSE(harness.call("get_file_tree", json{{"dirPath", dir.str()}, {"withTokens", "true"}}).ok);
  const CommandAnswer answer = harness.call("get_file_tree", json{{"dirPath", dir.str()}, {"withTokens", false}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json)[0]["children"][0]["name"], "a.txt");
  ::testing::internal::CaptureStdout();
  // Closing serves as a probe here: its text tells whether get_file_tree left a watcher behind.
  harness.call("close_workspace");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No active file watcher to stop.\n");
}

}  // namespace
}  // namespace vantrel::commands
