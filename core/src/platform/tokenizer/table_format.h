#pragma once

// The layout of the compiled-in tokenizer table, shared by the build-time generator
// (scripts/tokenizer/make_table.cpp) and the reader (rank_table.h). Everything is native
// little-endian, each section aligned to 64 bytes from the start of the blob.
//
// Sections:
//   class stage 1   uint16[0x1100]: block number of each 256-code-point page
//   class stage 2   uint8[blocks * 256]: the CharClass bits of each code point
//   slots           uint64[1 << hash_bits]: open-addressing table from token bytes to rank
//   token bytes     the bytes of every token, concatenated (a slot points into it)
//   pair ranks      uint32[65536]: rank of each two-byte token, kNoRank when there is none
//   byte ranks      uint32[256]: rank of each single byte
//   specials        for each special token: uint32 rank, uint32 length, the bytes
//   models          the model names that select the encoding, each followed by NUL, then a NUL

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel::tokenizer::format {

inline constexpr char kMagic[8] = {'V', 'T', 'O', 'K', '0', '0', '0', '1'};
inline constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;

// Code-point class bits of the o200k_base pre-tokeniser.
enum CharClass : std::uint8_t {
  kUpperish = 1,    // Lu | Lt | Lm | Lo | M: the first letter class of the pattern
  kLowerish = 2,    // Ll | Lm | Lo | M: the second letter class
  kLetter = 4,      // L
  kNumber = 8,      // N
  kSpace = 16,      // White_Space
  kLineBreak = 32,  // CR or LF
};

struct Header {
  char magic[8];
  std::uint32_t token_count;
  std::uint32_t max_token_length;
  std::uint32_t hash_bits;
  std::uint32_t class_blocks;
  std::uint32_t special_count;
  std::uint32_t reserved;
  std::uint64_t class_stage1;
  std::uint64_t class_stage2;
  std::uint64_t slots;
  std::uint64_t token_bytes;
  std::uint64_t token_bytes_size;
  std::uint64_t pair_ranks;
  std::uint64_t byte_ranks;
  std::uint64_t specials;
  std::uint64_t models;
  std::uint64_t total_size;
};

// Slot packing: rank (18 bits) | byte offset (21) | length (8) | hash tag (17). An empty slot
// is 0 (a token has length >= 1, so no full slot is 0).
inline constexpr int kRankBits = 18;
inline constexpr int kOffsetBits = 21;
inline constexpr int kLengthBits = 8;
inline constexpr int kOffsetShift = kRankBits;
inline constexpr int kLengthShift = kRankBits + kOffsetBits;
inline constexpr int kTagShift = kLengthShift + kLengthBits;
inline constexpr std::uint64_t kRankMask = (1ull << kRankBits) - 1;
inline constexpr std::uint64_t kOffsetMask = (1ull << kOffsetBits) - 1;
inline constexpr std::uint64_t kKeyMask = ~((1ull << kLengthShift) - 1);  // length + tag

inline std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

// Hash of a token's bytes. Reads whole 8-byte words; the tail of a short key is read with
// at most two overlapping loads, so the cost hardly depends on the length.
inline std::uint64_t hash_bytes(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t k2 = 0xBF58476D1CE4E5B9ull;
  std::uint64_t h = k1 * (n + 1);
  while (n > 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * k2;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  std::uint64_t w;
  if (n >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    w = (static_cast<std::uint64_t>(hi) << 32) | lo;
  } else if (n > 0) {
    w = static_cast<std::uint64_t>(p[0]) | (static_cast<std::uint64_t>(p[n >> 1]) << 8) |
        (static_cast<std::uint64_t>(p[n - 1]) << 16);
  } else {
    w = 0;
  }
  h = (h ^ w) * k1;
  h ^= h >> 29;
  h *= k2;
  h ^= h >> 32;
  return h;
}

inline std::uint64_t slot_key(std::uint64_t hash, std::size_t length) {
  return ((hash >> kTagShift) << kTagShift) | (static_cast<std::uint64_t>(length) << kLengthShift);
}

}  // namespace vantrel::tokenizer::format
