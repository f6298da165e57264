// Build-time generator of the compiled-in o200k_base table (layout: table_format.h).
//
// usage: make_table <o200k_base.json> <model_to_encoding.json> <unicode classes> <output blob>
//
// Reads the encoding's data as the npm package `tiktoken` ships it, checks that the pattern and
// the special tokens are the ones the hand-written pre-tokeniser implements, and writes one
// binary blob that the program embeds as it is. Fails (exit 1, message on stderr) on anything
// unexpected, so a changed package cannot slip through as a silently different tokenizer.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tokenizer/table_format.h"

namespace fmt_ = vantrel::tokenizer::format;

namespace {

// The o200k_base pattern; the pre-tokeniser (pretokenizer.cpp) implements exactly this one.
constexpr const char* kExpectedPattern =
    R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// The slot count is a power of two so that a hash is cut to an index with a mask: 2^19 gives
// 524288 slots of 8 bytes, 4 MiB in the blob. Probing ends only at a free slot, so the table must
// stay larger than the token count. The header records the value.
constexpr int kHashBits = 19;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "make_table: " << message << "\n";
  std::exit(1);
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Collects 6 bits per character and emits a byte whenever 8 are held, so at most 6 bits wait
// between rounds and older bits may fall off the top of acc. "IQ==" gives 8 and 16, acc = 528 with
// 12 bits, and 528 >> 4 = 33, the byte '!'; the 4 bits left at the padding are dropped.
std::string base64_decode(const std::string& in) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  std::string out;
  int bits = 0;
  std::uint32_t acc = 0;
  for (char c : in) {
    if (c == '=') break;
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) fail("bad base64 in the ranks: " + in);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The ranks: either one line "! <offset> <b64> <b64> ..." (consecutive ranks from the offset),
// or lines "<b64> <rank>".
std::vector<std::string> parse_ranks(const std::string& text) {
  std::vector<std::string> tokens;
  std::vector<bool> seen;
  // Stores one token at its rank, in whatever order the ranks come. The range check precedes the
  // resize, so a wild rank fails before it can demand a huge vector, and each accepted rank fits
  // the slot's rank field.
  auto put = [&](std::uint64_t rank, std::string bytes) {
    if (rank >= (1u << fmt_::kRankBits)) fail("rank out of range");
    if (tokens.size() <= rank) {
      tokens.resize(rank + 1);
      seen.resize(rank + 1);
    }
    if (seen[rank]) fail("duplicate rank " + std::to_string(rank));
    seen[rank] = true;
    tokens[rank] = std::move(bytes);
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "!") {
      if (w.size() < 2) fail("bad ranks line");
      std::uint64_t offset = std::stoull(w[1]);
      // Words from the third on take consecutive ranks: "! 100 x y" puts x at 100 and y at 101.
      for (std::size_t k = 2; k < w.size(); ++k) put(offset + (k - 2), base64_decode(w[k]));
    } else {
      if (w.size() != 2) fail("bad ranks line");
      put(std::stoull(w[1]), base64_decode(w[0]));
    }
  }
  // Resizing leaves unseen entries empty, so holes show up only here. Past this check an index
  // into the vector is the token's rank, which the rest of the program relies on.
  for (std::size_t r = 0; r < seen.size(); ++r)
    if (!seen[r]) fail("gap in the ranks at " + std::to_string(r));
  return tokens;
}

// Pads with zeros to the next multiple of 64, so a size of 130 becomes 192. Offsets count from the
// blob's start, so the sections are aligned in memory only if the blob itself is.
void align(std::string& blob) {
  while (blob.size() % 64) blob.push_back('\0');
}

// Copies the elements' raw memory in the byte order of the machine running the generator, so T
// must be trivially copyable. The returned offset is taken after the padding and points at the
// first element.
template <typename T>
std::uint64_t append_array(std::string& blob, const std::vector<T>& v) {
  align(blob);
  std::uint64_t at = blob.size();
  blob.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: make_table <o200k_base.json> <model_to_encoding.json> <classes> <out>");
  auto encoding = nlohmann::json::parse(read_file(argv[1]));
  auto models = nlohmann::json::parse(read_file(argv[2]));

  if (encoding.at("pat_str").get<std::string>() != kExpectedPattern)
    fail("the o200k_base pattern changed; the pre-tokeniser implements another one");

  std::vector<std::string> tokens = parse_ranks(encoding.at("bpe_ranks").get<std::string>());
  std::uint32_t max_len = 0;
  std::uint64_t total = 0;
  for (const auto& t : tokens) {
    // The length has to fit the slot's length field, and an empty token would match without
    // consuming any input.
    if (t.empty() || t.size() >= (1u << fmt_::kLengthBits)) fail("token length out of range");
    max_len = std::max<std::uint32_t>(max_len, static_cast<std::uint32_t>(t.size()));
    total += t.size();
  }
  // Each token starts at or before the total, so this one check covers every offset packed into a
  // slot below.
  if (total >= (1u << fmt_::kOffsetBits)) fail("token bytes exceed the slot's offset field");

  // Character classes: two-stage table over all code points.
  std::vector<std::uint8_t> classes(0x110000, 0);
  {
    std::istringstream in(read_file(argv[3]));
    // The flags mirror the pattern's two letter runs: Lm, Lo and M occur in both, so they carry
    // both flags. M lacks kLetter because \p{L} does not include marks.
    std::map<std::string, std::uint8_t> bits = {
        {"Lu", fmt_::kUpperish | fmt_::kLetter},
        {"Lt", fmt_::kUpperish | fmt_::kLetter},
        {"Ll", fmt_::kLowerish | fmt_::kLetter},
        {"Lm", fmt_::kUpperish | fmt_::kLowerish | fmt_::kLetter},
        {"Lo", fmt_::kUpperish | fmt_::kLowerish | fmt_::kLetter},
        {"M", fmt_::kUpperish | fmt_::kLowerish},
        {"N", fmt_::kNumber},
        {"WS", fmt_::kSpace},
    };
    std::string name;
    std::string first, last;
    std::size_t lines = 0;
    while (in >> name >> first >> last) {
      auto it = bits.find(name);
      if (it == bits.end()) fail("unknown class " + name);
      // Bounds are hexadecimal and inclusive: "Lu 41 5A" marks A to Z. Flags are OR-ed in, so a
      // code point listed under several classes keeps them all.
      std::uint32_t a = std::stoul(first, nullptr, 16), b = std::stoul(last, nullptr, 16);
      if (a > b || b >= 0x110000) fail("bad class range");
      for (std::uint32_t cp = a; cp <= b; ++cp) classes[cp] |= it->second;
      ++lines;
    }
    if (lines < 1000) fail("too few class ranges; wrong input?");
    classes['\r'] |= fmt_::kLineBreak;
    classes['\n'] |= fmt_::kLineBreak;
  }
  // A code point's high part picks a page and its low 8 bits a place in that page's block: U+4E2D
  // is read as stage2[stage1[0x4E] * 256 + 0x2D]. The 0x1100 pages of 256 cover all 0x110000 code
  // points.
  std::vector<std::uint16_t> stage1(0x1100);
  std::vector<std::uint8_t> stage2;
  {
    std::map<std::vector<std::uint8_t>, std::uint16_t> blocks;
    for (std::uint32_t page = 0; page < 0x1100; ++page) {
      std::vector<std::uint8_t> block(classes.begin() + page * 256, classes.begin() + page * 256 + 256);
      // blocks.size() is read before the insertion, so a new block's number equals its position in
      // stage2. Pages with equal content share one block.
      auto [it, added] = blocks.try_emplace(block, static_cast<std::uint16_t>(blocks.size()));
      if (added) stage2.insert(stage2.end(), block.begin(), block.end());
      stage1[page] = it->second;
    }
  }

  // Token bytes and the hash table.
  std::string bytes;
  std::vector<std::uint64_t> offsets;
  for (const auto& t : tokens) {
    offsets.push_back(bytes.size());
    bytes += t;
  }
  const std::uint64_t mask = (1ull << kHashBits) - 1;
  std::vector<std::uint64_t> slots(1ull << kHashBits, 0);
  for (std::uint64_t r = 0; r < tokens.size(); ++r) {
    const auto* p = reinterpret_cast<const unsigned char*>(tokens[r].data());
    std::uint64_t h = fmt_::hash_bytes(p, tokens[r].size());
    // One 64-bit word holds the key bits, the offset into the token bytes and, in the lowest bits,
    // the rank. Zero marks a free slot.
    std::uint64_t slot = fmt_::slot_key(h, tokens[r].size()) | (offsets[r] << fmt_::kOffsetShift) | r;
    std::uint64_t i = h & mask;
    // Linear probing, wrapping from slot 524287 to 0. Equal tokens hash alike and walk the same
    // chain, so a duplicate is bound to meet its earlier copy here.
    while (slots[i] != 0) {
      const std::uint64_t other = slots[i] & fmt_::kRankMask;
      if (tokens[other] == tokens[r]) fail("duplicate token bytes in the ranks");
      i = (i + 1) & mask;
    }
    slots[i] = slot;
  }

  // Direct tables for tokens of one and two bytes, with kNoRank where no token exists. The pair
  // index has the first byte on top: "ab" is 0x6162.
  std::vector<std::uint32_t> pair_ranks(65536, fmt_::kNoRank);
  std::vector<std::uint32_t> byte_ranks(256, fmt_::kNoRank);
  for (std::uint32_t r = 0; r < tokens.size(); ++r) {
    const auto& t = tokens[r];
    if (t.size() == 1) byte_ranks[static_cast<unsigned char>(t[0])] = r;
    if (t.size() == 2)
      pair_ranks[(static_cast<unsigned char>(t[0]) << 8) | static_cast<unsigned char>(t[1])] = r;
  }
  // With a rank for every byte, any input can be encoded even when nothing longer matches.
  for (auto r : byte_ranks)
    if (r == fmt_::kNoRank) fail("a single byte has no rank");

  // Special tokens: the pre-tokeniser finds them by their "<|" opening.
  std::string specials;
  // Each record is the rank, the length and then the text, packed without padding: a 5-byte text
  // takes 13 bytes. Later records may therefore start unaligned.
  std::uint32_t special_count = 0;
  for (auto& [text, rank] : encoding.at("special_tokens").items()) {
    if (text.size() < 3 || text.compare(0, 2, "<|") != 0) fail("special token without <| opening");
    std::uint32_t r = rank.get<std::uint32_t>(), n = static_cast<std::uint32_t>(text.size());
    specials.append(reinterpret_cast<const char*>(&r), 4);
    specials.append(reinterpret_cast<const char*>(&n), 4);
    specials += text;
    ++special_count;
  }
  // Each name ends in a NUL, and one more NUL, read as an empty name, closes the list.
  std::string model_names;
  for (auto& [name, enc] : models.items())
    if (enc.get<std::string>() == "o200k_base") model_names += name + '\0';
  model_names += '\0';
  if (model_names.find(std::string("gpt-4o") + '\0') == std::string::npos)
    fail("gpt-4o does not select o200k_base in the model table");

  fmt_::Header header{};
  std::memcpy(header.magic, fmt_::kMagic, 8);
  header.token_count = static_cast<std::uint32_t>(tokens.size());
  header.max_token_length = max_len;
  header.hash_bits = kHashBits;
  header.class_blocks = static_cast<std::uint32_t>(stage2.size() / 256);
  header.special_count = special_count;

  // Reserves the header's room first; its fields are known only once the sections are appended, so
  // it is copied over these zeros at the end.
  std::string blob(sizeof(header), '\0');
  header.class_stage1 = append_array(blob, stage1);
  header.class_stage2 = append_array(blob, stage2);
  header.slots = append_array(blob, slots);
  // Aligning must come before the offset is taken, or the recorded start would point into the
  // padding. Slot offsets count from this start.
  align(blob);
  header.token_bytes = blob.size();
  header.token_bytes_size = bytes.size();
  blob += bytes;
  header.pair_ranks = append_array(blob, pair_ranks);
  header.byte_ranks = append_array(blob, byte_ranks);
  align(blob);
  header.specials = blob.size();
  blob += specials;
  align(blob);
  header.models = blob.size();
  blob += model_names;
  align(blob);
  header.total_size = blob.size();
  std::memcpy(blob.data(), &header, sizeof(header));

  // The output is opened only after all checks on the input have passed, so a rejected input
  // leaves an earlier blob untouched.
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  if (!out) fail(std::string("cannot write ") + argv[4]);
  return 0;
}
