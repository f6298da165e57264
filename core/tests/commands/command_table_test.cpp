/*
 * Checks how a call, given as a name and JSON text, is matched, has its arguments checked and is
 * answered by the real commands. Most tests go through harness.call, which hands back the answer,
 * while the others pass dispatch_command a callback that collects the replies. Answers are
 * compared as JSON text, so an error message appears as a quoted string and a command with nothing
 * to return answers null. The tests on a two-thread pool count replies under a mutex and wait
 * until all 200 are in.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "support/command_harness.h"

namespace vantrel::commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

TEST(Dispatch, OnlyExactNamesMatch) {
  CommandHarness harness;
  for (const char* name : {"Open_workspace", "open_workspac", "open_workspaces", "open_workspace ", "", "plugin:app|version"}) {
    std::atomic<int> replies{0};
    CommandAnswer answer;
    // Nothing waits for the reply here, so an unknown name has to be answered before
    // dispatch_command returns. The result false says that no command matched, not that the
    // callback was left uncalled.
    const bool matched = dispatch_command(harness.context(), name, "{}", [&](CommandAnswer a) {
      answer = a;
      ++replies;
    });
    EXPECT_FALSE(matched) << name;
    EXPECT_EQ(replies.load(), 1) << name;
    EXPECT_FALSE(answer.ok);
    // dump() adds the quotes and escapes of a JSON string: for open_workspac the text is "command
    // \"open_workspac\" not found".
    EXPECT_EQ(answer.json, json(std::string("command \"") + name + "\" not found").dump());
  }
}

TEST(Dispatch, ArgumentErrorsNameCommandKeyAndProblem) {
  CommandHarness harness;
  struct Case {
    const char* cmd;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"open_workspace", "{}", R"(invalid argument "dirPath" of command "open_workspace": the key is missing)"},
      {"get_file_tree", R"({"dirPath":"/","withTokens":"true"})",
       R"(invalid argument "withTokens" of command "get_file_tree": expected a boolean, found a string)"},
      {"copy_files_with_tree_to_clipboard", R"({"dirPath":"/","selectedFilePaths":["/a",3],"treeOption":"include"})",
       R"(invalid argument "selectedFilePaths" of command "copy_files_with_tree_to_clipboard": expected an array of strings, found a number at index 1)"},
      {"get_file_tree", "[1,2]", R"(invalid argument "dirPath" of command "get_file_tree": the arguments are not a JSON object)"},
      {"get_file_tree", "not json", R"(invalid argument "dirPath" of command "get_file_tree": the arguments are not a JSON object)"},
      {"get_file_tree", R"({"dirPath":null,"withTokens":false})",
       R"(invalid argument "dirPath" of command "get_file_tree": expected a string, found null)"},
      {"update_application_settings", R"({"settings":{"schemaVersion":1}})", ""},
  };
  for (const auto& c : cases) {
    const CommandAnswer answer = harness.call(c.cmd, c.args);
    EXPECT_FALSE(answer.ok) << c.cmd << " " << c.args;
    // The settings case leaves its expected text empty: an object with only schemaVersion must be
    // refused, but the wording is not fixed here.
    if (!c.error.empty()) {
      EXPECT_EQ(answer.json, json(c.error).dump()) << c.cmd << " " << c.args;
    }
  }
  EXPECT_TRUE(harness.clipboard().last() == std::nullopt);
}

TEST(Dispatch, CommandsWithoutArgumentsRunWhateverThePayload) {
  CommandHarness harness;
  for (const std::string payload : {"{}", "null", "[1]", "{\"cacheState\":5}", "garbage"}) {
    EXPECT_EQ(harness.call("close_workspace", payload).json, "null") << payload;
    EXPECT_EQ(harness.call("clear_cache", payload).json, "null") << payload;
    EXPECT_TRUE(harness.call("get_application_settings", payload).ok) << payload;
  }
}

TEST(Dispatch, ConcurrentCallsOnATwoThreadPoolAllAnswer) {
  CommandHarness harness(2);
  std::mutex mutex;
  std::condition_variable cv;
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    dispatch_command(harness.context(), "get_application_settings", "{}", [&](CommandAnswer a) {
      EXPECT_TRUE(a.ok);
      // The count changes and notify_all returns before the mutex is released, so the test cannot
      // see 200 and destroy cv while the last callback is still notifying.
      std::lock_guard lock(mutex);
      ++answered;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  // The predicate is tested before sleeping, so replies that came before the wait are not missed,
  // and the time limit turns a deadlock into a failed test.
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return answered == 200; }));
}

TEST(SettingsCommands, DefaultsThenRoundTripInKeyOrder) {
  CommandHarness harness;
  EXPECT_EQ(harness.call("get_application_settings").json,
            R"({"schemaVersion":1,"appVersion":"0.1.0","treeOption":"include"})");
  EXPECT_FALSE(std::filesystem::exists(harness.data() / "settings.dat"));
  // The keys are sent in reverse order and must come back in the fixed order that the defaults
  // have.
  const std::string saved = R"({"treeOption":"foo","appVersion":"9.9.9","schemaVersion":2})";
  EXPECT_EQ(harness.call("update_application_settings", R"({"settings":)" + saved + "}").json, "null");
  EXPECT_EQ(harness.call("get_application_settings").json,
            R"({"schemaVersion":2,"appVersion":"9.9.9","treeOption":"foo"})");
  // The settings command stored foo without checking it against the known options, so it is the
  // export that has to refuse it.
  EXPECT_EQ(harness.call("copy_files_with_tree_to_clipboard",
                         json{{"dirPath", "/"}, {"selectedFilePaths", json::array()}, {"treeOption", "foo"}})
                .json,
            "\"Invalid tree option\"");
}

}  // namespace
}  // namespace vantrel::commands

namespace vantrel::commands {
namespace {

// Every command waits for its own per-file counting tasks: on a pool of two threads, a pool
// that parked waiting threads would deadlock long before 200 such commands answered.
TEST(Dispatch, TwoHundredCountingBatchesOnATwoThreadPoolAllAnswer) {
  testing::CommandHarness harness(2);
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) paths.push_back(dir.write("f" + std::to_string(i) + ".txt", "hello world " + std::to_string(i)));
  const std::string args = nlohmann::json{{"filePaths", paths}}.dump();
  std::mutex mutex;
  std::condition_variable cv;
  int answered = 0, complete = 0;
  for (int i = 0; i < 200; ++i) {
    dispatch_command(harness.context(), "calculate_tokens_for_files", args, [&](CommandAnswer a) {
      // The 25 paths are distinct, so a full answer has 25 keys. Over 200 calls that makes 5000
      // file results from two threads.
      const bool all = a.ok && nlohmann::json::parse(a.json).size() == 25;
      std::lock_guard lock(mutex);
      ++answered;
      complete += all;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(3), [&] { return answered == 200; })) << answered;
  EXPECT_EQ(complete, 200);
}

}  // namespace
}  // namespace vantrel::commands
