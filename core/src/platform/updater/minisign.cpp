/*
 * Reads minisign public keys and checks a file against a minisign signature, using libsodium. Keys
 * and signatures are accepted as plain text or as base64 of that text, and are cut into lines and
 * decoded into fixed-size records. Verification first matches the key id, then checks the
 * signature over the file, and last the global signature over the trusted comment, which is
 * returned only when all of these hold. The entry points initialise libsodium before using it.
 */
#include "platform/updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fs/os_error.h"

namespace vantrel::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix, so the comment handed on and checked begins right
// after it.
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init() answers 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing can be checked
  });
}

// Reads the open file `fd` from its first byte to its end (pread: its position is neither used
// nor moved), handing the bytes to `take` piece by piece until it answers false. Answers 0, or
// the errno of a failed read.
int read_from_start(int fd, const std::function<bool(std::string_view)>& take) {
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // An early stop by `take` also answers 0, so a caller that can stop must keep its own record
    // of why, as verify_file does with `too_large`.
    if (got == 0 || !take(std::string_view(buffer.data(), static_cast<size_t>(got)))) return 0;
    offset += got;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Decodes standard padded base64, skipping CR and LF, and gives nothing unless the whole text is
// consumed. The buffer is sized with room to spare: 56 characters reserve 56 / 4 * 3 + 3 = 87
// bytes, of which a 42-byte key uses 42. With `end` passed in, libsodium reports where it stopped
// instead of failing on trailing characters, hence the comparison with the end of the text.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Views into `text`, without line endings, so the text must outlive them. The loop also runs when
// `start` equals the size, which adds an empty line after a final line feed; trailing empty lines
// are then dropped. "a\r\nb\n" gives "a", "b" and "", and ends as "a" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::optional<PublicKey> key_from_line(std::string_view line) {
  auto raw = base64(trim(line));
  // The record is 2 bytes of algorithm, 8 of key id and 32 of Ed25519 key, 42 in all; the offsets
  // 2 and 10 below follow from that.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<PublicKey> key_from_file_text(std::string_view text) {
  auto ls = lines(trim(text));
  if (ls.size() != 2 || ls[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  return key_from_line(ls[1]);
}

std::string key_id_hex(const unsigned char* id) {
  // minisign shows the id as a little-endian 64-bit number in upper-case hex.
  std::string out;
  // Starts from the last byte, so an id stored as 01 followed by seven zero bytes prints as
  // 0000000000000001.
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[i]);
  return out;
}

}  // namespace

// Accepts the two-line key file, its key line alone, or the base64 of the whole file. The key line
// is tried before the last form: the base64 of a file also decodes there, but fails the size and
// algorithm test and so falls through.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  init_sodium();
  const std::string_view t = trim(text);
  std::optional<PublicKey> key;
  if (t.substr(0, kUntrusted.size()) == kUntrusted) {
    key = key_from_file_text(t);
  } else if (auto line = key_from_line(t)) {
    key = line;
  } else if (auto decoded = base64(t)) {
    key = key_from_file_text(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  }
  if (!key) return std::unexpected("the update public key is not a minisign public key");
  return *key;
}

std::expected<std::string, std::string> verify_file(const PublicKey& key, std::string_view minisig, int fd,
                                                    std::uintmax_t max_plain_bytes) {
  init_sodium();
  // An owned copy, because the decoded form may replace it. The lines taken below are views into
  // it, so it must not change after they are cut.
  std::string sig_text(trim(minisig));
  if (sig_text.substr(0, kUntrusted.size()) != kUntrusted) {
    // The signature may travel as the base64 of the whole .minisig text.
    auto decoded = base64(sig_text);
    if (!decoded) return std::unexpected("the signature is not a minisign signature");
    sig_text.assign(decoded->begin(), decoded->end());
  }
  const auto ls = lines(sig_text);
  // Exactly four lines: untrusted comment, signature, trusted comment and global signature.
  if (ls.size() != 4 || ls[0].substr(0, kUntrusted.size()) != kUntrusted ||
      ls[2].substr(0, kTrusted.size()) != kTrusted) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const auto sig = base64(trim(ls[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74. "Ed" signs the file's bytes
  // themselves, "ED" their BLAKE2b hash.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const bool prehashed = (*sig)[1] == 'D';
  // The id only picks out a wrong key for a clearer message; it proves nothing, and the signature
  // check below decides.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected(fmt::format("the update is signed by another key ({}, expected {})",
                                       key_id_hex(sig->data() + 2), key_id_hex(key.key_id.data())));
  }
  const unsigned char* signature = sig->data() + 10;

  auto unreadable = [](int error) {
    return std::unexpected(fmt::format("cannot read the update to check its signature: {}", fs::os_error_text(error)));
  };
  int rc = -1;
  if (prehashed) {
    // Hashing piece by piece keeps memory use constant whatever the file's size, so
    // max_plain_bytes does not apply here. The 64-byte unkeyed hash must match what the signer
    // used.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    const int error = read_from_start(fd, [&](std::string_view bytes) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      return true;
    });
    if (error != 0) return unreadable(error);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    rc = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    // A plain signature needs the whole content in memory at once, so the limit is tested before
    // each piece is appended.
    std::string data;
    bool too_large = false;
    const int error = read_from_start(fd, [&](std::string_view bytes) {
      too_large = data.size() + bytes.size() > max_plain_bytes;
      if (!too_large) data.append(bytes);
      return !too_large;
    });
    if (error != 0) return unreadable(error);
    if (too_large) return std::unexpected("the update is too large for a plain (not prehashed) signature");
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return std::unexpected("the update's signature does not match its content");

  const std::string trusted(ls[2].substr(kTrusted.size()));
  const auto global = base64(trim(ls[3]));
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("the signature's trusted comment has no valid global signature");
  }
  // The global signature covers the 64 signature bytes followed by the comment text. This ties the
  // comment to this very signature, so one taken from another signature file does not pass.
  std::vector<unsigned char> message(signature, signature + crypto_sign_BYTES);
  message.insert(message.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), message.data(), message.size(), key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not match its global signature");
  }
  return trusted;
}

}  // namespace vantrel::updater
