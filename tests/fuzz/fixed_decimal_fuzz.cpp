// The quick number writer and reader against the C library on any input: a text the quick reader
// takes must give strtod's very double, and every double must be written as "%.*f" writes it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fixed_decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int decimals = data[0] % 7;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    double read = 0;
    if (tarvik::ReadPlainDecimal(text.data(), text.size(), &read)) {
        const double expected = std::strtod(text.c_str(), nullptr);
        if (std::memcmp(&read, &expected, sizeof read) != 0) __builtin_trap();
    }

    // The value: the text as strtod reads it (amounts as hosts write them), or with the first
    // byte's high bit eight bytes taken as a double of any pattern.
    double value = 0;
    if ((data[0] & 0x80) != 0 && size >= 9) {
        std::memcpy(&value, data + 1, sizeof value);
    } else {
        value = std::strtod(text.c_str(), nullptr);
    }
    char written[512];
    char printed[512];
    const int length = tarvik::WriteFixed(value, decimals, written, sizeof written);
    const int expected = std::snprintf(printed, sizeof printed, "%.*f", decimals, value);
    if (length != expected || std::strcmp(written, printed) != 0) __builtin_trap();
    return 0;
}
