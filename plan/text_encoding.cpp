// UTF-8 to and from Windows-1250, and texts made safe to show on a terminal.
#include "plan/text_encoding.h"

#include <cstdint>
#include <cstdio>

namespace tarvik::plan {
namespace {

// Unicode code points of Windows-1250 bytes 0x80 to 0xFF (0 where the code page has no character).
constexpr uint16_t kHighHalf[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Writes one code point as one, two or three UTF-8 bytes. The four-byte form is never needed,
// since every caller passes a table value or '?'. Example: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one UTF-8 sequence at text[*at]; false for a malformed, overlong or surrogate one.
bool DecodeOne(const std::string& text, size_t* at, uint32_t* cp) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The lead byte picks the sequence length, its payload bits and the smallest code point that
    // length may carry. A continuation byte or 0xF8 to 0xFF as lead fails.
    const unsigned char lead = byte(*at);
    int extra = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        *cp = lead;
        ++*at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, *cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, *cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, *cp = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The sequence's last byte sits at *at + extra and must be inside the text, so a sequence cut
    // off at the end fails instead of being read past.
    if (*at + extra >= text.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(*at + i);
        if ((next & 0xC0) != 0x80) return false;
        *cp = (*cp << 6) | (next & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below 0x80. *at moves only on success, so a
    // failing caller still holds the sequence's start.
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
    *at += extra + 1;
    return true;
}

}  // namespace

std::string Windows1250ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const uint16_t cp = kHighHalf[c - 0x80];
            // Table entries of 0 mark bytes with no character, and those come out as '?'.
            AppendUtf8(out, cp ? cp : '?');
        }
    }
    return out;
}

bool Utf8ToWindows1250(const std::string& text, std::string* out, std::string* error) {
    // Cleared first. After a failure it holds the bytes converted before the bad character.
    out->clear();
    size_t at = 0;
    // A 1-based count of characters for the message, while start + 1 gives the 1-based byte of a
    // malformed sequence.
    int character = 0;
    while (at < text.size()) {
        ++character;
        const size_t start = at;
        uint32_t cp = 0;
        if (!DecodeOne(text, &at, &cp)) {
            *error = "\"" + text + "\" is not UTF-8 (byte " + std::to_string(start + 1) + ")";
            return false;
        }
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
            continue;
        }
        int found = -1;
        // A linear reverse search of the table. A 0 entry never matches, since cp is at least 0x80
        // here.
        for (int i = 0; i < 128 && found < 0; ++i) {
            if (kHighHalf[i] == cp) found = 0x80 + i;
        }
        if (found < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            *error = "'" + text.substr(start, at - start) + "' (" + code + ", character " + std::to_string(character) +
                     " of \"" + text + "\") has no Windows-1250 byte";
            return false;
        }
        *out += static_cast<char>(found);
    }
    return true;
}

std::string Printable(const std::string& utf8) {
    std::string out;
    size_t at = 0;
    char code[16];
    while (at < utf8.size()) {
        const size_t start = at;
        uint32_t cp = 0;
        if (!DecodeOne(utf8, &at, &cp)) {
            // A byte that starts no valid sequence is shown as \xNN. Stepping one byte on lets
            // decoding pick up at the next byte.
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(utf8[start]));
            out += code;
            at = start + 1;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(cp));
            out += code;
        } else if (cp >= 0x80 && cp <= 0x9F) {
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(cp));
            out += code;
        } else {
            // Anything else is copied as its original bytes, unchanged.
            out.append(utf8, start, at - start);
        }
    }
    return out;
}

}  // namespace tarvik::plan
