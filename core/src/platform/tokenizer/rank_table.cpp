#include "platform/tokenizer/rank_table.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

// The table generated at build time (scripts/tokenizer/make_table.cpp), embedded as it is: the
// assembler includes the file's bytes, so nothing is parsed or built at run time and the pages
// are only mapped in as lookups touch them.
#ifndef VANTREL_O200K_BLOB
#error "VANTREL_O200K_BLOB must name the generated tokenizer table"
#endif

asm(".section .rodata.vantrel_o200k,\"a\",@progbits\n"
    ".balign 64\n"
    ".global vantrel_o200k_blob_begin\n"
    "vantrel_o200k_blob_begin:\n"
    ".incbin \"" VANTREL_O200K_BLOB "\"\n"
    ".global vantrel_o200k_blob_end\n"
    "vantrel_o200k_blob_end:\n"
    ".previous\n");

extern "C" const unsigned char vantrel_o200k_blob_begin[];
extern "C" const unsigned char vantrel_o200k_blob_end[];

namespace vantrel::tokenizer {

namespace {

[[noreturn]] void corrupt(const char* what) {
  // The table is part of the program; a broken one is a build fault, not a run-time condition.
  std::cerr << "vantrel: the compiled-in tokenizer table is corrupt (" << what << ")\n";
  std::abort();
}

template <typename T>
const T* section(std::span<const unsigned char> blob, std::uint64_t offset) {
  if (offset > blob.size() || offset % alignof(T) != 0) corrupt("section offset");
  return reinterpret_cast<const T*>(blob.data() + offset);
}

}  // namespace

const RankTable& RankTable::o200k_base() {
  static const RankTable table(std::span<const unsigned char>(
      vantrel_o200k_blob_begin, static_cast<std::size_t>(vantrel_o200k_blob_end - vantrel_o200k_blob_begin)));
  return table;
}

RankTable::RankTable(std::span<const unsigned char> blob) : blob_(blob) {
  format::Header h;
  if (blob.size() < sizeof(h)) corrupt("size");
  std::memcpy(&h, blob.data(), sizeof(h));
  if (std::memcmp(h.magic, format::kMagic, sizeof(h.magic)) != 0) corrupt("magic");
  if (h.total_size != blob.size()) corrupt("total size");
  token_count_ = h.token_count;
  max_token_length_ = h.max_token_length;
  slot_mask_ = (1ull << h.hash_bits) - 1;
  slots_ = section<std::uint64_t>(blob, h.slots);
  token_bytes_ = section<unsigned char>(blob, h.token_bytes);
  pair_ranks_ = section<std::uint32_t>(blob, h.pair_ranks);
  byte_ranks_ = section<std::uint32_t>(blob, h.byte_ranks);
  class_stage1_ = section<std::uint16_t>(blob, h.class_stage1);
  class_stage2_ = section<std::uint8_t>(blob, h.class_stage2);

  const unsigned char* p = section<unsigned char>(blob, h.specials);
  for (std::uint32_t i = 0; i < h.special_count; ++i) {
    std::uint32_t rank, length;
    std::memcpy(&rank, p, 4);
    std::memcpy(&length, p + 4, 4);
    specials_.push_back({std::string_view(reinterpret_cast<const char*>(p + 8), length), rank});
    p += 8 + length;
  }
  const char* m = reinterpret_cast<const char*>(section<unsigned char>(blob, h.models));
  while (*m != '\0') {
    std::string_view name(m);
    models_.push_back(name);
    m += name.size() + 1;
  }
}

}  // namespace vantrel::tokenizer
