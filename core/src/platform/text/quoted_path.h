#pragma once

#include <string>
#include <string_view>

namespace vantrel::text {

// The form in which messages show a path: between double quotes; double quotes, single
// quotes and backslashes preceded by a backslash; NUL, tab, line feed and carriage return as
// \0 \t \n \r; other non-printable characters (control, format, separator other than the
// ASCII space, private use, unassigned) as \u{hex}; bytes that are not valid UTF-8 as \xHH.
std::string quote_path(std::string_view path_bytes);

// `text` with its control characters escaped as the quoted path form escapes them: NUL, tab,
// line feed and carriage return as \0 \t \n \r, the other C0 controls, DEL and the C1
// controls as \u{hex}, bytes that are not valid UTF-8 as \xHH; everything else (quotes and
// backslashes included) unchanged, without quotes around it. For texts written into a
// line-based log, where a raw line feed could start a line that reads as a record.
std::string escape_controls(std::string_view text);

// Whether escape_controls() would change `text`: a cheap test for the common case.
bool has_controls(std::string_view text);

}  // namespace vantrel::text
