// The driver takes and gives text in Windows-1250; a shell speaks UTF-8. Both directions here.
#pragma once

#include <string>

namespace tarvik::plan {

// Bytes the code page does not define come out as '?'.
std::string Windows1250ToUtf8(const std::string& text);

// False, with a message naming the character and its place, when the text is not UTF-8 or holds a
// character that Windows-1250 cannot write: nothing is ever sent to the printer in its place.
bool Utf8ToWindows1250(const std::string& text, std::string* out, std::string* error);

// A text fit to be shown on a terminal: control characters (C0, DEL and the C1 range U+0080 to
// U+009F) and bytes that are not UTF-8 become \xNN (\u0085 for a C1 character), so that a text
// cannot move the cursor, retitle the window or start a line of its own.
std::string Printable(const std::string& utf8);

}  // namespace tarvik::plan
