#include "platform/tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/tokenizer/bpe.h"
#include "platform/tokenizer/rank_table.h"

namespace vantrel::tokenizer {
namespace {

Tokenizer gpt4o() { return for_model("gpt-4o").value(); }

TEST(TokenizerFactory, SelectsO200kByModelNameAndRejectsOthers) {
  for (const char* name : {"gpt-4o", "gpt-4o-mini", "o1", "o3-mini", "gpt-4.1", "chatgpt-4o-latest"}) {
    auto t = for_model(name);
    ASSERT_TRUE(t.has_value()) << name;
    EXPECT_EQ(t->encoding_name(), "o200k_base");
  }
  for (const char* name : {"", "GPT-4O", "gpt-4", "gpt-3.5-turbo", "gpt-4o "}) {
    auto t = for_model(name);
    ASSERT_FALSE(t.has_value()) << name;
    EXPECT_EQ(t.error(), std::string("Unknown model: ") + name);
  }
}

// Ids from the reference encoder (npm tiktoken 1.0.22, every special token allowed).
TEST(Tokenizer, EncodesLikeTheReference) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> ids;
  } cases[] = {
      {"", {}},
      {"hello world", {24912, 2375}},
      {"<|endoftext|>", {199999}},
      {"x<|endofprompt|>y", {87, 200018, 88}},
      {"It's  a\r\n test\n\n", {15834, 220, 261, 370, 1746, 279}},
      {"日本語のテキスト", {9048, 40909, 3385, 16056, 18368, 38236}},
      {"👨‍👩‍👧‍👦 café",
       {28823, 101, 2524, 28823, 102, 2524, 28823, 100, 2524, 28823, 99, 30469}},
      {"123456", {7633, 19354}},
  };
  const Tokenizer t = gpt4o();
  for (const auto& c : cases) {
    EXPECT_EQ(t.encode(c.text), c.ids) << c.text;
    EXPECT_EQ(t.count(c.text), c.ids.size()) << c.text;
  }
}

TEST(Tokenizer, CountsIllFormedUtf8AsReplacementCharacters) {
  const Tokenizer t = gpt4o();
  EXPECT_EQ(t.encode("\xFF" "a\xC3"), (std::vector<std::uint32_t>{109908, 3251}));
  EXPECT_EQ(t.count("\xFF" "a\xC3"), t.count("\xEF\xBF\xBD" "a\xEF\xBF\xBD"));
}

// The plain definition: rescan every adjacent pair after each merge, take the lowest rank and
// the leftmost on ties.
std::vector<std::pair<std::size_t, std::size_t>> plain_merge(const RankTable& table, const std::string& piece) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i <= piece.size(); ++i) starts.push_back(i);
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  for (;;) {
    std::uint32_t best = format::kNoRank;
    std::size_t at = 0;
    for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
      const std::uint32_t r = table.rank_of(p + starts[k], starts[k + 2] - starts[k]);
      if (r < best) best = r, at = k;
    }
    if (best == format::kNoRank) break;
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  }
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) parts.emplace_back(starts[k], starts[k + 1]);
  return parts;
}

// Both forms must merge exactly like the plain definition; the long form over several of its
// blocks.
TEST(BpeMerge, BothFormsMergeLikeThePlainDefinition) {
  const RankTable& table = RankTable::o200k_base();
  std::mt19937 rng(12345);
  const std::string alphabets[] = {"abcdefghijklmnopqrstuvwxyz", "aaaaab", " \n", "0123456789", "ab ",
                                   "\xE4\xB8\xAD\xE6\x96\x87", "=-", "aeiou nrst"};
  BpeScratch scratch;
  for (int round = 0; round < 1500; ++round) {
    const std::string& alphabet = alphabets[round % std::size(alphabets)];
    const std::size_t n = 1 + rng() % (round % 3 == 0 ? 700 : kShortPiece);
    std::string piece;
    for (std::size_t i = 0; i < n; ++i) piece += alphabet[rng() % alphabet.size()];
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const auto expected = plain_merge(table, piece);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    bpe_merge_long(table, p, n, scratch, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); });
    ASSERT_EQ(got, expected) << piece;
    if (n <= kShortPiece) {
      got.clear();
      bpe_merge_short(table, p, n, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); });
      ASSERT_EQ(got, expected) << piece;
    }
  }
}

// Pieces of 60 KB go through the long form end to end (their speed is in tokenizer_bench).
TEST(Tokenizer, LongPiecesCountLikeTheirIds) {
  const Tokenizer t = gpt4o();
  // Every group of three digits is one token.
  EXPECT_EQ(t.count(std::string(600'000, '7')), 200'000u);
  std::mt19937 rng(7);
  std::string letters;
  for (int i = 0; i < 60'000; ++i) letters += static_cast<char>('a' + rng() % 26);
  for (const std::string& text : {std::string(60'000, 'a'), letters, std::string(60'000, ' '),
                                  std::string(60'000, '\n')}) {
    const auto ids = t.encode(text);
    EXPECT_EQ(ids.size(), t.count(text));
    EXPECT_GT(ids.size(), 0u);
  }
}

// The ids of the parts, one after the other, must be those of the whole text: every cut falls
// where the whole text's pieces meet. Part size 1 cuts at every place the rule allows.
TEST(TokenizerParts, IdsOfThePartsAreThoseOfTheWhole) {
  const Tokenizer t = gpt4o();
  std::vector<std::string> texts = {
      "",
      "no line feed at all",
      "a\nb\n c\n\td\n  \n e\n",
      // Punctuation takes CR, LF and '/' after it; white space runs end after their last line feed.
      "x;\n//c\n;\n/x\n  \n\nend\r\nNext\r\n\r\n  y\n\n\nz",
      // Contractions, digits and a special token on either side of a line feed.
      "it'\ns\nIt's\n'll\n123\n456\n<|endoftext|>\n<|endofprompt|>x\n#define A 1\n",
      // White space other than space and tab after a line feed: no-break space, line separator.
      "a\n\xC2\xA0" "b\n\xE2\x80\xA8" "c\n \xC2\xA0" "d\n\x0B" "e\n\x0C" "f\n",
      // Letters and marks that are not ASCII after a line feed.
      "\n\xC3\xA9t\xC3\xA9\n\xE6\x97\xA5\xE6\x9C\xAC\n\xCC\x81x\n",
  };
  std::mt19937 rng(99);
  const std::vector<std::string> alphabet = {"\n", "\n", "\n", " ", " ", "\t", "\r", "/", "a", "Z", "7", "'", "s",
                                             ";", "{", "#", "<|endoftext|>", "\xC2\xA0", "\xE2\x80\xA8",
                                             "\xC3\xA9", "\xE6\x97\xA5", "\xCC\x81"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    texts.push_back(std::move(text));
  }
  for (const char* header : {"/usr/include/stdio.h", "/usr/include/c++/12/bits/stl_algo.h"}) {
    std::ifstream in(header, std::ios::binary);
    if (in) texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const std::string& text : texts) {
    const auto whole = t.encode(text);
    for (std::size_t part_size : {1u, 5u, 300u, 8192u}) {
      const auto parts = t.parts(text, part_size);
      std::vector<std::uint32_t> joined;
      std::size_t at = 0, counted = 0;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        ASSERT_EQ(parts[k].data(), text.data() + at) << "parts must follow one another";
        if (k + 1 < parts.size()) {
          ASSERT_GE(parts[k].size(), part_size);
        }
        at += parts[k].size();
        const auto ids = t.encode(parts[k]);
        joined.insert(joined.end(), ids.begin(), ids.end());
        counted += t.count(parts[k]);
      }
      ASSERT_EQ(at, text.size());
      ASSERT_EQ(joined, whole) << "part size " << part_size << ", text: " << text.substr(0, 200);
      ASSERT_EQ(counted, whole.size());
    }
  }
  // A long text without a place to cut stays whole; one with many is cut near each part size.
  EXPECT_EQ(t.parts(std::string(100'000, 'x'), 1000).size(), 1u);
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "int x" + std::to_string(i) + ";\n";
  const auto cut = t.parts(lines, 1000);
  EXPECT_GE(cut.size(), lines.size() / 1100);
  for (std::size_t k = 0; k + 1 < cut.size(); ++k) EXPECT_LT(cut[k].size(), 1100u);
}

TEST(Tokenizer, OneTokenizerServesManyThreads) {
  const Tokenizer t = gpt4o();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + ": it's 日本語 <|endoftext|> x = y;\r\n";
  const std::size_t expected = t.count(text);
  std::vector<std::thread> threads;
  std::vector<std::size_t> got(8);
  for (std::size_t k = 0; k < got.size(); ++k)
    threads.emplace_back([&, k] {
      Tokenizer own = t;
      for (int r = 0; r < 5; ++r) got[k] = own.count(text);
    });
  for (auto& th : threads) th.join();
  for (auto g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace vantrel::tokenizer
