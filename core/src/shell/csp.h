#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::shell {

using CspDirectives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The CSP source of a script's SHA-256 hash: "'sha256-<base64>'".
std::string script_hash_source(std::string_view script);

// The contents of the inline <script> blocks of an HTML document (script elements without a
// src attribute), in document order. A plain scan: comments are not skipped.
std::vector<std::string> inline_script_blocks(std::string_view html);

// The policy as one header line: every directive followed by its sources, each ended by ";"
// and separated by one blank. `extra_script_sources` are appended to "script-src".
std::string format_csp(const CspDirectives& directives, const std::vector<std::string>& extra_script_sources);

}  // namespace vantrel::shell
