// A hint in the trace when a text sent to the printer looks like UTF-8: the driver takes
// Windows-1250, and UTF-8 Polish letters reach the paper as two wrong characters each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik {

class Platform;

// The offset of the first well-formed multi-byte UTF-8 sequence in bytes (a lead byte 0xC2 to 0xF4
// followed by as many continuation bytes 0x80 to 0xBF as it announces, with no overlong or
// surrogate form), or -1 when there is none.
int FindUtf8Sequence(const uint8_t* bytes, std::size_t length);

// Traces one warning line naming the first such sequence, when there is one. The bytes are what
// goes to the printer: Windows-1250 Polish letters are already in the printer's character set
// there (0x86 to 0xA7, never a lead byte), so a text given in Windows-1250 does not trip it, while
// the UTF-8 Polish letters keep their lead byte (0xC3 to 0xC5) and a continuation byte through
// that conversion.
void TraceUtf8Hint(Platform& platform, const uint8_t* bytes, std::size_t length);

}  // namespace tarvik
