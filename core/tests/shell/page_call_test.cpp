/*
 * Checks the two steps that turn a page's JSON message into a command. read_page_call yields the
 * name and the raw argument text, whatever its JSON type or depth in these cases;
 * facility_arguments then parses such text and refuses non-objects and deep nesting. Both return a
 * value or an error text, which is compared exactly.
 */
#include "shell/page_call.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

// Arguments keep their source spelling, so "[1, 2]" retains its space. Absent or null ones become
// "{}", and the last of a repeated key wins: "b" with "2".
TEST(PageCall, ReadsTheNameAndLeavesTheArgumentsAsSent) {
  // Balanced, hence valid JSON. The refused case that uses it fails only because the message's own
  // closing brace is missing.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    std::string message;
    std::string cmd;   // empty: refused as malformed
    std::string args;
  } cases[] = {
      {R"({"cmd":"open_workspace","args":{"dirPath":"/w"}})", "open_workspace", R"({"dirPath":"/w"})"},
      {R"({"args":[1, 2],"cmd":"get_file_tree"})", "get_file_tree", "[1, 2]"},
      {R"({"cmd":"close_workspace","args":"text"})", "close_workspace", "\"text\""},
      {R"({"cmd":"close_workspace"})", "close_workspace", "{}"},
      {R"({"cmd":"close_workspace","args":null})", "close_workspace", "{}"},
      {R"({"cmd":"open_workspace","args":)" + deep + "}", "open_workspace", deep},
      // Deep nesting elsewhere in the message is never read.
      {R"({"cmd":"clear_cache","junk":)" + deep + R"(,"args":{}})", "clear_cache", "{}"},
      {R"({"cmd":"a","cmd":"b","args":1,"args":2})", "b", "2"},
      {R"({"\u0063md":"c\u00e9"})", "c\xc3\xa9", "{}"},
      {R"({"cmd":5,"args":{}})", "", ""},
      {R"({"args":{}})", "", ""},
      {R"(["open_workspace"])", "", ""},
      {R"({"cmd":"open_workspace","args":)" + deep, "", ""},
      {"not json", "", ""},
  };
  for (const auto& c : cases) {
    auto call = read_page_call(c.message);
    // Messages built from `deep` exceed 200000 characters, so failure output shows just the start.
    const std::string shown = c.message.substr(0, 80);
    if (c.cmd.empty()) {
      ASSERT_FALSE(call) << shown;
      EXPECT_EQ(call.error(), "malformed page call");
      continue;
    }
    ASSERT_TRUE(call) << shown;
    EXPECT_EQ(call->cmd, c.cmd) << shown;
    EXPECT_EQ(call->args, c.args) << shown;
  }
}

TEST(PageCall, FacilityArgumentsAreAnObjectWithinTheDepthLimit) {
  auto ok = facility_arguments({"plugin:store|get", R"({"rid":1,"key":"k"})"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, nlohmann::json({{"rid", 1}, {"key", "k"}}));
  // The object adds one level to the 60000 arrays, far beyond the limit of 256.
  const std::string deep = "{\"value\":" + std::string(60000, '[') + std::string(60000, ']') + "}";
  const struct {
    std::string args;
    std::string error;
  } refused[] = {
      {"[1,2]", "invalid args for command plugin:store|set: expected a JSON object"},
      {"\"x\"", "invalid args for command plugin:store|set: expected a JSON object"},
      {deep, "invalid args for command plugin:store|set: nested deeper than 256 levels"},
  };
  for (const auto& c : refused) {
    auto args = facility_arguments({"plugin:store|set", c.args});
    ASSERT_FALSE(args) << c.args.substr(0, 40);
    EXPECT_EQ(args.error(), c.error);
  }
}

}  // namespace
}  // namespace vantrel::shell
