#pragma once

#include <string>
#include <string_view>

// Text made safe to print on a terminal or into a log: one printed line stays one line and
// nothing printed can move the cursor or start a terminal escape sequence. File names,
// condition names and paths go through this before they are printed.
//
// The form (the runner's --help shows it too):
//   \n  \r  \t   line feed, carriage return, tab
//   \xHH         any other control character (bytes 0x00 to 0x1F and 0x7F, and U+0080 to
//                U+009F as its two UTF-8 bytes) and every byte that is not part of
//                well-formed UTF-8, as two lower-case hex digits
//   \\           a backslash that would otherwise read as the start of one of these
//                (followed by n, r, t, x, a backslash, or an escaped character)
// Every other character, a lone backslash such as in "C:\Backup" included, stands as it is.
std::string EscapeForPrint(std::string_view text);
