/*
 * Builds the content security policy text and the script hashes that go into it. Inline blocks are
 * cut out of the HTML byte for byte, because a browser hashes the exact text between the tags and
 * a single changed blank would stop the script from running. The hash sources are then joined to
 * the configured directives by format_csp().
 */
#include "shell/csp.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace vantrel::shell {

std::string script_hash_source(std::string_view script) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
  guint8 digest[32];
  // Goes in as the size of the buffer and comes back as the digest's length, 32 for SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// True when the attribute list of a start tag names a src attribute.
bool has_src_attribute(std::string_view attributes) {
  const std::string attrs = lower(attributes);
  // Tries each occurrence of "src" until one stands alone as a name. "data-src" fails because a
  // "-" precedes it, "srcset" because an "s" follows it.
  for (std::size_t pos = attrs.find("src"); pos != std::string::npos; pos = attrs.find("src", pos + 1)) {
    const bool starts = pos == 0 || std::isspace(static_cast<unsigned char>(attrs[pos - 1]));
    std::size_t after = pos + 3;
    while (after < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[after]))) ++after;
    const bool ends = after >= attrs.size() || attrs[after] == '=' || attrs[after] == '/' || attrs[after] == '>';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> inline_script_blocks(std::string_view html) {
  std::vector<std::string> blocks;
  // Lowering changes no lengths, so positions found here also hold in `html`. The blocks are cut
  // from `html` itself, since the hash depends on case.
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    const std::size_t name_end = pos + 7;
    // Rejects longer names that merely begin the same way, such as "<scripts>".
    if (name_end < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[name_end])) &&
        lowered[name_end] != '>') {
      pos = name_end;
      continue;
    }
    const std::size_t tag_end = lowered.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const std::size_t close = lowered.find("</script", tag_end + 1);
    // A block without an end tag stops the scan; the blocks found before it are still returned.
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      // For "<script>a()</script>" tag_end is 7 and close is 11, so 3 characters from position 8
      // are taken: "a()".
      blocks.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    // Resumes after the 8 characters of "</script", so text inside a block is not scanned for
    // further start tags.
    pos = close + 8;
  }
  return blocks;
}

std::string format_csp(const CspDirectives& directives, const std::vector<std::string>& extra_script_sources) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += ' ';
    out += name;
    for (const auto& source : sources) out += ' ' + source;
    // With the source 'self' and one hash the result is "script-src 'self' 'sha256-...';". A
    // directive list without "script-src" gets no extra sources.
    if (name == "script-src") {
      for (const auto& source : extra_script_sources) out += ' ' + source;
    }
    out += ';';
  }
  return out;
}

}  // namespace vantrel::shell
