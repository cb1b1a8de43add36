// The driver takes and gives text in Windows-1250; a shell speaks UTF-8. Both directions here.
#pragma once

#include <string>

namespace tarvik::cli {

// Bytes the code page does not define come out as '?'.
std::string Windows1250ToUtf8(const std::string& text);

// False, with a message naming the character and its place, when the text is not UTF-8 or holds a
// character that Windows-1250 cannot write: nothing is ever sent to the printer in its place.
bool Utf8ToWindows1250(const std::string& text, std::string* out, std::string* error);

}  // namespace tarvik::cli
