#pragma once

#include <string>
#include <string_view>

namespace vantrel::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Returns `bytes` with every maximal ill-formed sequence replaced by U+FFFD, the way a lossy
// UTF-8 decoder does it (one replacement per maximal subpart, as Unicode recommends).
// Valid input is returned unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// Decodes one code point at `pos`. On success returns its length (1-4) and sets `cp`;
// on an ill-formed sequence returns 0 and sets `invalid_len` to the length of the maximal
// ill-formed subpart (at least 1), so the caller can skip or replace it.
int decode_utf8(std::string_view bytes, size_t pos, char32_t& cp, size_t& invalid_len);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace vantrel::text
