#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json_depth.h"
#include "platform/json/json_members.h"

namespace vantrel::json {
namespace {

std::string nested(size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonDepth, CountsBracketsOutsideStringsAndStopsPastTheLimit) {
  const struct {
    std::string text;
    size_t envelope;
    bool too_deep;
  } cases[] = {
      {"", 0, false},
      {"not json at all", 0, false},
      {nested(kMaxNesting), 0, false},
      {nested(kMaxNesting + 1), 0, true},
      {nested(kMaxNesting + 1), 1, false},
      {nested(kMaxNesting + 2), 1, true},
      // Brackets inside strings, also after escaped quotes and backslashes, do not count.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\\\\\"]", 0, false},
      {"[\"\\\\\"" + nested(kMaxNesting) + "]", 0, true},
      // Unbalanced closers never make the depth negative.
      {std::string(1000, ']') + nested(kMaxNesting), 0, false},
      {"{\"a\":" + std::string(300, '{') + "\"b\":1", 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nests_too_deep(c.text, c.envelope), c.too_deep) << c.text.substr(0, 80) << " envelope " << c.envelope;
  }
  EXPECT_EQ(nesting_depth(R"({"a":[1,{"b":"]]]"}]})"), 3u);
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
  EXPECT_EQ(object_member_texts(R"({"a":1,"a":2})")->size(), 2u);
  for (const char* bad : {"", "[1]", "\"s\"", "{\"a\":1", "{\"a\":1}}", "{a:1}", "{\"a\":[1,]}"}) {
    EXPECT_FALSE(object_member_texts(bad)) << bad;
  }
  EXPECT_FALSE(object_member_texts("{\"a\":" + nested(100000) + "]}"));
}

}  // namespace
}  // namespace vantrel::json
