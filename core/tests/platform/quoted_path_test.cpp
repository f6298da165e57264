/*
 * Compares the complete output of quote_path() for printable text, control and invisible
 * characters, and bytes that are not UTF-8.
 */
#include "platform/text/quoted_path.h"

#include <gtest/gtest.h>

namespace vantrel::text {
namespace {

TEST(QuotedPath, EscapesAsMessagesShowPaths) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The NUL row states its 14 bytes, since a plain literal would end at the NUL. E2 94 begins a
  // three-byte character that is cut short, so each byte is shown alone.
  const Case cases[] = {
      {"/Users/dev/demo", R"("/Users/dev/demo")"},
      {"say \"hi\" it's a\\b", R"("say \"hi\" it\'s a\\b")"},
      {std::string("nul\0tab\tlf\ncr\r", 14), R"("nul\0tab\tlf\ncr\r")"},
      {"bell\x07" "del\x7f", R"("bell\u{7}del\u{7f}")"},
      {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80", "\"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80\""},
      {"nbsp\xc2\xa0soft\xc2\xad", R"("nbsp\u{a0}soft\u{ad}")"},
      {"bad\xff\xfe!", R"("bad\xFF\xFE!")"},
      {"cut\xe2\x94", R"("cut\xE2\x94")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_path(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace vantrel::text
