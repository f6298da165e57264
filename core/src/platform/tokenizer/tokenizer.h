#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::tokenizer {

class RankTable;

// The byte-pair-encoding tokenizer of the o200k_base encoding, with every special token
// allowed: the text of a special token ("<|endoftext|>") anywhere in the input is that one
// token. Counts and ids equal those of the published encoding.
//
// A Tokenizer is a small read-only value over the table compiled into the program; building
// one parses nothing. Any number of threads may use one Tokenizer (or copies) at once.
class Tokenizer {
 public:
  // The number of tokens of `text`. Text that is not valid UTF-8 is counted as if each
  // ill-formed sequence were replaced by U+FFFD (callers normally pass valid text).
  std::size_t count(std::string_view text) const;

  // The token ids of `text`, under the same rules as count().
  std::vector<std::uint32_t> encode(std::string_view text) const;

  // Cuts `text` into consecutive parts whose counts add up to count(text) (and whose ids, one
  // after the other, are encode(text)), so that the parts of a long text can be counted in
  // parallel. Each part but the last is at least `part_size` bytes long; a text without a place
  // to cut after that many bytes is one part. A cut falls only right after a line feed that is
  // followed by spaces or tabs (maybe none) and then a printable ASCII character other than a
  // '/' right after the line feed. The pattern always ends a piece there, whatever comes
  // before: a line feed is never inside a word or number piece, a punctuation piece takes only
  // CR, LF and '/' after it, and a run of white space ends after its last line feed when a
  // character other than white space follows it. No piece is decided by what lies past its
  // end beyond that, and no special token holds a line feed, so each part splits into exactly
  // the pieces its stretch of the whole text has. Costs a scan for line feeds.
  std::vector<std::string_view> parts(std::string_view text, std::size_t part_size) const;

  // "o200k_base".
  std::string_view encoding_name() const { return "o200k_base"; }

 private:
  friend std::expected<Tokenizer, std::string> for_model(std::string_view model);
  explicit Tokenizer(const RankTable* table) : table_(table) {}

  const RankTable* table_;
};

// The tokenizer for a model name: "gpt-4o" and the other names that select o200k_base in the
// reference package's model table ("gpt-4o-mini", "o1", "gpt-4.1", ...). An unknown name gives
// the error text "Unknown model: <name>". Costs a few comparisons.
std::expected<Tokenizer, std::string> for_model(std::string_view model);

}  // namespace vantrel::tokenizer
