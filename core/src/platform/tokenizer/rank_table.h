#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/tokenizer/table_format.h"

namespace vantrel::tokenizer {

// Read-only view of a tokenizer table in the layout of table_format.h: ranks of byte strings,
// the pre-tokeniser's character classes, special tokens and model names. Cheap to copy; the
// memory it views must outlive it (the compiled-in table lives for the whole run). Lookups are
// thread-safe.
class RankTable {
 public:
  struct Special {
    std::string_view text;
    std::uint32_t rank;
  };

  // The o200k_base table compiled into the program.
  static const RankTable& o200k_base();

  // A view of `blob`, which must hold a table written by the generator (checked only loosely:
  // magic and sizes). Used by tests and by o200k_base().
  explicit RankTable(std::span<const unsigned char> blob);

  // Rank of the token whose bytes are [p, p+n), or format::kNoRank.
  std::uint32_t rank_of(const unsigned char* p, std::size_t n) const {
    if (n > max_token_length_) return format::kNoRank;
    const std::uint64_t h = format::hash_bytes(p, n);
    const std::uint64_t key = format::slot_key(h, n);
    for (std::uint64_t i = h & slot_mask_;; i = (i + 1) & slot_mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return format::kNoRank;
      if ((s & format::kKeyMask) == key &&
          std::memcmp(token_bytes_ + ((s >> format::kOffsetShift) & format::kOffsetMask), p, n) == 0)
        return static_cast<std::uint32_t>(s & format::kRankMask);
    }
  }

  // Rank of the two-byte token (a, b), or format::kNoRank.
  std::uint32_t pair_rank(unsigned char a, unsigned char b) const {
    return pair_ranks_[(static_cast<unsigned>(a) << 8) | b];
  }
  std::uint32_t byte_rank(unsigned char b) const { return byte_ranks_[b]; }

  // CharClass bits of a code point (< 0x110000).
  std::uint8_t char_class(char32_t cp) const {
    return class_stage2_[(static_cast<std::size_t>(class_stage1_[cp >> 8]) << 8) | (cp & 0xFF)];
  }

  std::size_t max_token_length() const { return max_token_length_; }
  std::uint32_t token_count() const { return token_count_; }
  const std::vector<Special>& specials() const { return specials_; }
  const std::vector<std::string_view>& models() const { return models_; }
  // The whole table's memory.
  std::span<const unsigned char> blob() const { return blob_; }

 private:
  std::span<const unsigned char> blob_;
  std::uint32_t token_count_ = 0;
  std::size_t max_token_length_ = 0;
  std::uint64_t slot_mask_ = 0;
  const std::uint64_t* slots_ = nullptr;
  const unsigned char* token_bytes_ = nullptr;
  const std::uint32_t* pair_ranks_ = nullptr;
  const std::uint32_t* byte_ranks_ = nullptr;
  const std::uint16_t* class_stage1_ = nullptr;
  const std::uint8_t* class_stage2_ = nullptr;
  std::vector<Special> specials_;
  std::vector<std::string_view> models_;
};

}  // namespace vantrel::tokenizer
