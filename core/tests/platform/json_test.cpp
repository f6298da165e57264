/*
 * Pins down how deeply nested JSON text is treated by a parser that refuses excess depth, a
 * scanner that counts brackets and a splitter that returns each member's raw text. One helper
 * builds the inputs, with depths at, just past or far above kMaxNesting. The parser must refuse
 * 500000 levels while the splitter must accept them, so the parser's limit must not find its way
 * into the splitter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_bounded.h"
#include "platform/json/json_members.h"
#include "platform/json/json_scan.h"

namespace vantrel::json {
namespace {

// With levels 2 and inner "1" this gives [[1]], so the depth is exactly `levels` plus whatever
// `inner` adds.
std::string nested(size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonBounded, RefusesNestingPastTheLimitBeforeParsing) {
  using Kind = ParseFailure::Kind;
  // An empty failure means the text must parse. An enclosing object counts as a level too, so
  // kMaxNesting - 1 arrays inside one just reach the limit.
  const struct {
    std::string text;
    std::optional<Kind> failure;
  } cases[] = {
      {"{\"a\":" + nested(kMaxNesting - 1) + "}", std::nullopt},
      {nested(kMaxNesting), Kind::kNotAnObject},
      {nested(kMaxNesting + 1), Kind::kTooDeep},
      {nested(500000), Kind::kTooDeep},
      // Brackets inside strings, also after escaped quotes and backslashes, do not count.
      {"{\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\\\\\":1}", std::nullopt},
      {"[\"\\\\\"," + nested(kMaxNesting) + "]", Kind::kTooDeep},
      // Unbalanced closers never make the depth negative.
      {std::string(1000, ']') + nested(kMaxNesting), Kind::kNotAnObject},
      // Refused for its depth even though it never closes.
      {"{\"a\":" + std::string(300, '{') + "\"b\":1", Kind::kTooDeep},
      {"", Kind::kNotAnObject},
      {"not json at all", Kind::kNotAnObject},
      {"[1] [2]", Kind::kNotAnObject},
      {"[1]", Kind::kNotAnObject},
      {"\"{}\"", Kind::kNotAnObject},
  };
  for (const auto& c : cases) {
    auto value = parse_bounded(c.text);
    // Some texts are a million characters long, so a failure message shows only the first 80.
    const std::string shown = c.text.substr(0, 80);
    if (!c.failure) {
      EXPECT_TRUE(value) << shown;
      continue;
    }
    ASSERT_FALSE(value) << shown;
    EXPECT_EQ(value.error().kind, *c.failure) << shown;
    // The text spells out 256, so a change of kMaxNesting has to change it here as well.
    EXPECT_EQ(value.error().text, *c.failure == Kind::kTooDeep ? "nested deeper than 256 levels" : "not a JSON object");
  }
}

TEST(JsonScan, OneValueEndsAtItsClosingBracket) {
  const std::string text = R"(x [1,"]\"]",{"a":[2]}] ,[)";
  // The scan starts at offset 2, on the first bracket, and the largest size_t as `stop` is a depth
  // it cannot reach. `end` is one past the closing bracket, and the depth of 3 comes from array,
  // object, array.
  const auto scan = scan_nesting(text, 2, static_cast<size_t>(-1), /*one_value=*/true);
  EXPECT_EQ(text.substr(2, scan.end - 2), R"([1,"]\"]",{"a":[2]}])");
  EXPECT_EQ(scan.deepest, 3u);
  // The scan stops at the first bracket that reaches `stop`.
  EXPECT_EQ(scan_nesting(nested(1000), 0, 5, false).end, 5u);
}

TEST(JsonMembers, RawValueTextsOfAnObjectWhateverTheirNesting) {
  const std::string deep = nested(500000);
  const std::string text = " {\"cmd\" : \"x\\\"y\", \"\\u0061rgs\":" + deep + ",\n\"n\":-1.5e3 ,\"s\":\"}]\",\"o\":{\"a\":[]},\"t\":true}\t";
  auto members = object_member_texts(text);
  ASSERT_TRUE(members);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : *members) got.emplace_back(m.key, std::string(m.value));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cmd", "\"x\\\"y\""}, {"args", deep}, {"n", "-1.5e3"}, {"s", "\"}]\""}, {"o", "{\"a\":[]}"}, {"t", "true"}};
  EXPECT_EQ(got, expected);

  EXPECT_TRUE(object_member_texts("{}")->empty());
  // A repeated key is not merged: both members are returned.
  EXPECT_EQ(object_member_texts(R"({"a":1,"a":2})")->size(), 2u);
  for (const char* bad : {"", "[1]", "\"s\"", "{\"a\":1", "{\"a\":1}}", "{a:1}", "{\"a\":[1,]}"}) {
    EXPECT_FALSE(object_member_texts(bad)) << bad;
  }
  // One closer too many after 100000 balanced levels still has to be noticed.
  EXPECT_FALSE(object_member_texts("{\"a\":" + nested(100000) + "]}"));
}

}  // namespace
}  // namespace vantrel::json
