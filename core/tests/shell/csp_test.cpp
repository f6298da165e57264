/*
 * Covers the three steps of building a page's content security policy: finding inline scripts,
 * hashing their text and writing the directives out with those hashes.
 */
#include "shell/csp.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

// Reference values: the SHA-256 of the empty text, and the example hash that browsers'
// documentation gives for alert('Hello, world.');
TEST(CspTest, ScriptHashSourceIsBase64Sha256) {
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_source("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

TEST(CspTest, InlineScriptBlocksSkipExternalScriptsAndLookalikeTags) {
  // Blocks come back in page order, whatever their type or tag case. A src attribute excludes a
  // block even when spaces or a line break surround it, but data-src does not, and an empty block
  // yields an empty string.
  const std::string html = R"(<!doctype html><html><head>
<script type="application/ld+json">{"a": 1}</script>
<SCRIPT>one()</SCRIPT>
<script type="module" crossorigin src="/assets/index.js"></script>
<script data-src="x">two()</script>
<scripts>not a script</scripts>
<noscript>plain</noscript>
<script
  src = "/b.js"></script>
</head><body><script></script></body></html>)";
  EXPECT_EQ(inline_script_blocks(html), (std::vector<std::string>{R"({"a": 1})", "one()", "two()", ""}));
}

TEST(CspTest, FormatCspEndsEveryDirectiveAndAddsHashesToScriptSources) {
  const CspDirectives directives = {
      {"default-src", {"'self'", "vantrel:"}},
      {"script-src", {"'self'"}},
      {"upgrade-insecure-requests", {}},
  };
  // Hashes follow the existing sources of script-src alone; a directive without sources is just
  // its name and a semicolon.
  EXPECT_EQ(format_csp(directives, {"'sha256-AA='", "'sha256-BB='"}),
            "default-src 'self' vantrel:; script-src 'self' 'sha256-AA=' 'sha256-BB='; upgrade-insecure-requests;");
  EXPECT_EQ(format_csp(directives, {}), "default-src 'self' vantrel:; script-src 'self'; upgrade-insecure-requests;");
}

}  // namespace
}  // namespace vantrel::shell
