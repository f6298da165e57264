#pragma once

#include <string>
#include <string_view>

namespace vantrel::text {

// The form in which messages show a path: between double quotes; double quotes, single
// quotes and backslashes preceded by a backslash; NUL, tab, line feed and carriage return as
// \0 \t \n \r; other non-printable characters (control, format, separator other than the
// ASCII space, private use, unassigned) as \u{hex}; bytes that are not valid UTF-8 as \xHH.
std::string quote_path(std::string_view path_bytes);

}  // namespace vantrel::text
