#include "commands/call_envelope.h"

#include <gtest/gtest.h>

namespace vantrel::commands {
namespace {

TEST(CallEnvelope, ReadsNameAndIdAndLeavesTheArgumentsAsSent) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    std::string message;
    bool malformed;
    std::string cmd;
    std::string args;
    std::string id;
  } cases[] = {
      {R"({"cmd":"open_workspace","args":{"dirPath":"/w"}})", false, "open_workspace", R"({"dirPath":"/w"})", "null"},
      {R"({"args":[1, 2],"cmd":"get_file_tree","id":7})", false, "get_file_tree", "[1, 2]", "7"},
      {R"({"cmd":"close_workspace","args":"text"})", false, "close_workspace", "\"text\"", "null"},
      {R"({"cmd":"close_workspace"})", false, "close_workspace", "{}", "null"},
      {R"({"cmd":"close_workspace","args":null})", false, "close_workspace", "{}", "null"},
      // An empty name is a name: the command table answers it as not found.
      {R"({"cmd":"","args":{}})", false, "", "{}", "null"},
      {R"({"cmd":"open_workspace","args":)" + deep + "}", false, "open_workspace", deep, "null"},
      // Deep nesting elsewhere in the message is never read; an id is kept as its exact text.
      {R"({"cmd":"clear_cache","junk":)" + deep + R"(,"args":{},"id":123456789012345678901234567890})", false,
       "clear_cache", "{}", "123456789012345678901234567890"},
      {R"({"id":{"a" : [1]},"cmd":"a","cmd":"b","args":1,"args":2})", false, "b", "2", R"({"a" : [1]})"},
      {R"({"\u0063md":"c\u00e9"})", false, "c\xc3\xa9", "{}", "null"},
      // Not a call: the id, when there is one, is still known.
      {R"({"cmd":5,"args":{},"id":"x"})", true, "", "", "\"x\""},
      {R"({"id":2})", true, "", "", "2"},
      {R"(["open_workspace"])", true, "", "", "null"},
      {R"({"cmd":"open_workspace","args":)" + deep, true, "", "", "null"},
      {"not json", true, "", "", "null"},
      {"", true, "", "", "null"},
  };
  for (const auto& c : cases) {
    // The envelope owns its texts: the message is gone before they are looked at.
    auto message = std::make_unique<std::string>(c.message);
    auto call = read_call_envelope(*message);
    message.reset();
    const std::string shown = c.message.substr(0, 80);
    if (c.malformed) {
      ASSERT_FALSE(call) << shown;
      EXPECT_EQ(call.error().id, c.id) << shown;
      continue;
    }
    ASSERT_TRUE(call) << shown;
    EXPECT_EQ(call->cmd, c.cmd) << shown;
    EXPECT_EQ(call->args, c.args) << shown;
    EXPECT_EQ(call->id, c.id) << shown;
  }
}

}  // namespace
}  // namespace vantrel::commands
