#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::updater {

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads a public key from any of its three usual forms: the key line ("RW…", base64 of "Ed" ‖ key
// id ‖ key), the whole .pub file (an untrusted comment line, then the key line), or the base64 of
// the whole .pub file (the form the application's settings carry). Fails with a text when the
// input is none of them.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks the minisign signature `minisig` (the text of a .minisig file, or the base64 of that
// text) over the open file `fd`, read from its first byte whatever its position, against `key`. Accepts the prehashed form ("ED": Ed25519 over the
// file's BLAKE2b-512, the default of minisign 0.11) and the plain form ("Ed": Ed25519 over the
// file's bytes; files above `max_plain_bytes` are refused rather than read whole), and in both
// checks the global signature over the signature and the trusted comment. Answers the trusted
// comment on success, or a text saying why the file is refused (malformed signature, signed by
// another key, content or trusted comment not matching, unreadable file).
// Thread-safe; reads the file once and leaves the descriptor's position where it was. The caller
// keeps and closes `fd`.
std::expected<std::string, std::string> verify_file(const PublicKey& key, std::string_view minisig, int fd,
                                                    std::uintmax_t max_plain_bytes = 256u << 20);

}  // namespace vantrel::updater
