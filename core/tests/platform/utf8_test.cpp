/*
 * Checks UTF-8 validation and lossy conversion on the same inputs: valid text must come back
 * unchanged, and broken sequences become U+FFFD, the bytes EF BF BD.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace vantrel::text {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string input;
    bool valid;
    std::string lossy;
  };
  // "a\xff" "b" is split because a hex escape would swallow the b as another digit. A cut-off but
  // so far correct sequence gives one replacement, impossible bytes one each.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii text, longer than eight bytes", true, "plain ascii text, longer than eight bytes"},
      {"caf\xc3\xa9 \xe2\x94\x94 \xf0\x9f\x98\x80", true, "caf\xc3\xa9 \xe2\x94\x94 \xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a\xef\xbf\xbd" "b"},
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},           // overlong: each byte replaced
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xe2\x94", false, "\xef\xbf\xbd"},                        // truncated: one replacement
      {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"x\xe2\x94y", false, "x\xef\xbf\xbdy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
    EXPECT_EQ(to_utf8_lossy(c.input), c.lossy) << c.input;
  }
}

}  // namespace
}  // namespace vantrel::text
