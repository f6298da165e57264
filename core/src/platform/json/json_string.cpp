#include "platform/json/json_string.h"

#include <cstdint>
#include <cstring>

namespace vantrel::json {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each of the eight bytes of `word` (little-endian) that needs an escape:
// below 0x20, '"' or '\\'. Bytes above the lowest marked one may be marked wrongly (a borrow
// runs upwards), so only the lowest mark is used.
inline uint64_t escape_marks(uint64_t word) {
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  return (below_space | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
}

// Writes the escape of byte `c` (one that needs one) at `to`; returns the end.
inline char* write_escape(char* to, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *to++ = '\\';
  switch (c) {
    case '"': *to++ = '"'; break;
    case '\\': *to++ = '\\'; break;
    case '\b': *to++ = 'b'; break;
    case '\f': *to++ = 'f'; break;
    case '\n': *to++ = 'n'; break;
    case '\r': *to++ = 'r'; break;
    case '\t': *to++ = 't'; break;
    default:
      *to++ = 'u';
      *to++ = '0';
      *to++ = '0';
      *to++ = kHex[c >> 4];
      *to++ = kHex[c & 0xF];
  }
  return to;
}

inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Escapes `text` into `to`, which has room for 6 bytes per input byte plus 8; returns the end.
char* escape_into(char* to, std::string_view text) {
  const char* from = text.data();
  const char* const end = from + text.size();
  // Eight bytes at a time: copy the word whole, then keep the bytes before the first that
  // needs an escape.
  while (end - from >= 8) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
    const uint64_t marks = escape_marks(word);
    if (marks == 0) {
      from += 8;
      to += 8;
      continue;
    }
    const int keep = __builtin_ctzll(marks) / 8;
    to = write_escape(to + keep, static_cast<unsigned char>(from[keep]));
    from += keep + 1;
  }
  for (; from < end; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    if (needs_escape(c)) {
      to = write_escape(to, c);
    } else {
      *to++ = static_cast<char>(c);
    }
  }
  return to;
}

// The position of the first byte of `text` that needs an escape, or its size.
size_t first_escape(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (const uint64_t marks = escape_marks(word); marks != 0) return i + __builtin_ctzll(marks) / 8;
  }
  for (; i < text.size(); ++i) {
    if (needs_escape(static_cast<unsigned char>(text[i]))) return i;
  }
  return i;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  // Most texts (paths, names) need no escape at all: append them whole.
  const size_t clean = first_escape(text);
  out.append(text.data(), clean);
  text.remove_prefix(clean);
  // The rest in blocks, so that the room for the worst case (6 bytes per byte) stays small.
  constexpr size_t kBlock = 4096;
  for (size_t at = 0; at < text.size(); at += kBlock) {
    const std::string_view block = text.substr(at, kBlock);
    const size_t before = out.size();
    out.resize_and_overwrite(before + block.size() * 6 + 8, [&](char* data, size_t) {
      return static_cast<size_t>(escape_into(data + before, block) - data);
    });
  }
}

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

}  // namespace vantrel::json
