/*
 * Turns text into token ids or a token count, and cuts long text where the parts can be tokenised
 * apart. Input is made valid UTF-8, split at special tokens, then cut into pieces; a piece that is
 * not itself a token goes to byte-pair merging. Counting and encoding take the same branches with
 * different callbacks, so a change to one must be mirrored in the other. The rank table is shared
 * and only read, while merge scratch space belongs to one call.
 */
#include "platform/tokenizer/tokenizer.h"

#include <cstring>

#include "platform/text/utf8.h"
#include "platform/tokenizer/bpe.h"
#include "platform/tokenizer/pretokenizer.h"
#include "platform/tokenizer/rank_table.h"

namespace vantrel::tokenizer {

namespace {

// Calls on_segment(text) for each stretch between special tokens and on_special(rank) for each
// special token, in order. Specials all open with "<|" (the generator checks it).
template <typename OnSegment, typename OnSpecial>
void split_specials(const RankTable& t, std::string_view text, OnSegment&& on_segment,
                    OnSpecial&& on_special) {
  // `start` is where the pending ordinary text begins, `from` where the search for '<' resumes. If
  // "<|x|>" is a special, "a<b<|x|>c" fails to match at 1, so only `from` moves (to 2); the match
  // at 3 emits "a<b" and the special, and both become 8.
  std::size_t start = 0, from = 0;
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<const char*>(hit) - text.data();
    const RankTable::Special* found = nullptr;
    for (const auto& sp : t.specials()) {
      // compare() clamps the range to the end of the text, so a special cut off there is merely
      // unequal.
      if (text.compare(at, sp.text.size(), sp.text) == 0) {
        found = &sp;
        break;
      }
    }
    if (found == nullptr) {
      from = at + 1;
      continue;
    }
    if (at > start) on_segment(text.substr(start, at - start));
    on_special(found->rank);
    start = from = at + found->text.size();
  }
  if (start < text.size()) on_segment(text.substr(start));
}

// Calls on_piece(bytes, length) for each piece of an ordinary segment.
template <typename OnPiece>
void for_each_piece(const RankTable& t, std::string_view segment, OnPiece&& on_piece) {
  Pretokenizer pre(t, segment);
  const auto* bytes = reinterpret_cast<const unsigned char*>(segment.data());
  std::size_t b, e;
  while (pre.next(b, e)) on_piece(bytes + b, e - b);
}

std::size_t count_valid(const RankTable& t, std::string_view text) {
  std::size_t total = 0;
  BpeScratch scratch;
  split_specials(
      t, text,
      [&](std::string_view segment) {
        for_each_piece(t, segment, [&](const unsigned char* p, std::size_t n) {
          // A lone byte counts as one token without a lookup, matching encode_valid, which emits
          // its byte rank.
          if (n == 1 || t.rank_of(p, n) != format::kNoRank) {
            ++total;
            return;
          }
          bpe_merge(t, p, n, scratch, [&](std::size_t, std::size_t) { ++total; });
        });
      },
      [&](std::uint32_t) { ++total; });
  return total;
}

void encode_valid(const RankTable& t, std::string_view text, std::vector<std::uint32_t>& out) {
  BpeScratch scratch;
  split_specials(
      t, text,
      [&](std::string_view segment) {
        for_each_piece(t, segment, [&](const unsigned char* p, std::size_t n) {
          if (n == 1) {
            out.push_back(t.byte_rank(p[0]));
            return;
          }
          if (auto r = t.rank_of(p, n); r != format::kNoRank) {
            out.push_back(r);
            return;
          }
          bpe_merge(t, p, n, scratch, [&](std::size_t b, std::size_t e) {
            // `b` and `e` are offsets within the piece, not within the segment.
            out.push_back(e - b == 1 ? t.byte_rank(p[b]) : t.rank_of(p + b, e - b));
          });
        });
      },
      [&](std::uint32_t rank) { out.push_back(rank); });
}

}  // namespace

std::size_t Tokenizer::count(std::string_view text) const {
  // A temporary made by the conversion lives until the full expression ends, so the view passed on
  // stays valid throughout the call.
  if (!text::is_valid_utf8(text)) return count_valid(*table_, text::to_utf8_lossy(text));
  return count_valid(*table_, text);
}

std::vector<std::uint32_t> Tokenizer::encode(std::string_view text) const {
  std::vector<std::uint32_t> out;
  if (!text::is_valid_utf8(text))
    encode_valid(*table_, text::to_utf8_lossy(text), out);
  else
    encode_valid(*table_, text, out);
  return out;
}

namespace {

// Whether a part may start at `k` (0 < k < text.size(), text[k - 1] is a line feed): see
// Tokenizer::parts.
bool piece_starts_after_line_feed(std::string_view text, std::size_t k) {
  if (text[k] == '/') return false;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
  // Bytes from 0x80 up fail one of the two bounds whether char is signed or not.
  return k < text.size() && text[k] > ' ' && text[k] < 0x7F;
}

}  // namespace

std::vector<std::string_view> Tokenizer::parts(std::string_view text, std::size_t part_size) const {
  std::vector<std::string_view> out;
  const std::size_t least = part_size == 0 ? 1 : part_size;
  std::size_t start = 0;
  while (text.size() - start > least) {
    std::size_t cut = std::string_view::npos;
    // Searching from `start + least - 1` makes a part at least `least` bytes long. With
    // "ab\ncd\nef" and a size of 4, the search starts at 3, finds the line feed at 5 and cuts at
    // 6, giving "ab\ncd\n" and then "ef".
    for (std::size_t lf = text.find('\n', start + least - 1); lf != std::string_view::npos && lf + 1 < text.size();
         lf = text.find('\n', lf + 1)) {
      if (piece_starts_after_line_feed(text, lf + 1)) {
        cut = lf + 1;
        break;
      }
    }
    if (cut == std::string_view::npos) break;
    out.push_back(text.substr(start, cut - start));
    start = cut;
  }
  // The rest is added even when empty, so empty text gives one empty part.
  out.push_back(text.substr(start));
  return out;
}

std::expected<Tokenizer, std::string> for_model(std::string_view model) {
  const RankTable& table = RankTable::o200k_base();
  for (std::string_view name : table.models())
    if (name == model) return Tokenizer(&table);
  return std::unexpected("Unknown model: " + std::string(model));
}

}  // namespace vantrel::tokenizer
