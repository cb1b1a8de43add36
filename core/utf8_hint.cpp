// Spots UTF-8 in the bytes sent to the printer and says so in the trace.
#include "core/utf8_hint.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tarvik {
namespace {

bool IsContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the well-formed sequence that starts at bytes[at], or 0.
std::size_t SequenceLength(const uint8_t* bytes, std::size_t length, std::size_t at) {
    const uint8_t lead = bytes[at];
    std::size_t size = 0;
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) secondLow = 0xA0;   // overlong
        if (lead == 0xED) secondHigh = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) secondLow = 0x90;   // overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (at + size > length) return 0;
    if (bytes[at + 1] < secondLow || bytes[at + 1] > secondHigh) return 0;
    for (std::size_t i = 2; i < size; ++i) {
        if (!IsContinuation(bytes[at + i])) return 0;
    }
    return size;
}

}  // namespace

int FindUtf8Sequence(const uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr) return -1;
    // Every frame passes here, and most are plain ASCII: eight bytes without a high bit are
    // passed over with one test.
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = 0;
    while (at < length) {
        uint64_t eight = 0;
        if (length - at >= sizeof eight) {
            std::memcpy(&eight, bytes + at, sizeof eight);
            if ((eight & kHighBits) == 0) {
                at += sizeof eight;
                continue;
            }
        }
        if (bytes[at] >= 0xC2 && bytes[at] <= 0xF4 && SequenceLength(bytes, length, at) > 0)
            return static_cast<int>(at);
        ++at;
    }
    return -1;
}

void TraceUtf8Hint(Platform& platform, const uint8_t* bytes, std::size_t length) {
    const int at = FindUtf8Sequence(bytes, length);
    if (at < 0 || !platform.Tracing()) return;
    const std::size_t size = SequenceLength(bytes, length, static_cast<std::size_t>(at));
    std::string shown;
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[static_cast<std::size_t>(at) + i]);
        shown += hex;
    }
    platform.Trace("warning: text looks like UTF-8 (bytes " + shown + " at " + std::to_string(at) +
                   " of the frame); the driver takes Windows-1250");
}

}  // namespace tarvik
