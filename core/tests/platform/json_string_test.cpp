#include "platform/json/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace vantrel::json {
namespace {

// The escaper against the JSON library's own writer, on texts built from the bytes that need an
// escape, plain ASCII and multi-byte characters, at every length and alignment around its
// eight-byte steps and its blocks.
TEST(JsonString, MatchesTheLibraryWriterByteForByte) {
  const std::string pieces[] = {"a", "\"", "\\", "\n", "\t", "\r", "\b", "\f", std::string(1, '\0'), "\x01", "\x1f",
                                " ", "~", "\x7f", "é", "€", "😀", "/", "0123456789"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t length = round < 100 ? round : rng() % (round < 2900 ? 64 : 20000);
    while (text.size() < length) text += pieces[rng() % std::size(pieces)];
    std::string ours = "x";
    append_string(ours, text);
    EXPECT_EQ(ours, "x" + nlohmann::json(text).dump()) << round;
  }
}

TEST(JsonString, EscapedPiecesJoinToTheWholeText) {
  const std::string text = std::string(5000, 'a') + "\"\n\x02" + std::string(4100, 'b') + "\\";
  std::string whole;
  append_escaped(whole, text);
  std::string pieces;
  for (size_t at = 0; at < text.size(); at += 777) append_escaped(pieces, std::string_view(text).substr(at, 777));
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ("\"" + whole + "\"", nlohmann::json(text).dump());
}

}  // namespace
}  // namespace vantrel::json
