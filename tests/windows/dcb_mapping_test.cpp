// The DCB the Win32 platform applies, run under Wine by scripts/test-windows: made from the port's
// default DCB, it must clear fNull alone among the bit fields (fNull decides whether NUL bytes from
// the printer survive), set the flow-control limits to 128 and the length to 28, and keep every
// other field as the default has it.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win32/win32_serial_port.h"

namespace {

int g_failures = 0;

void Expect(bool ok, const char* what, unsigned value) {
    if (ok) return;
    ++g_failures;
    std::printf("  expected: %s (%u)\n", what, value);
}

// The DCB's bit fields, as the DWORD that follows BaudRate.
uint32_t RawFlags(const DCB& dcb) {
    uint32_t raw = 0;
    std::memcpy(&raw, reinterpret_cast<const char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof dcb.BaudRate, sizeof raw);
    return raw;
}

DCB WithRawFlags(uint32_t raw) {
    DCB dcb{};
    std::memcpy(reinterpret_cast<char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof dcb.BaudRate, &raw, sizeof raw);
    return dcb;
}

}  // namespace

int main() {
    static_assert(sizeof(DCB) == 28, "the DCB the driver saves and restores");
    constexpr uint32_t kNull = 1u << 11;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const uint32_t flag = 1u << bit;
        const uint32_t expected = flag == kNull ? 0 : flag;
        Expect(RawFlags(tarvik::DriverDcb(WithRawFlags(flag))) == expected, "every bit field kept but fNull", bit);
    }

    DCB base{};
    base.DCBlength = 12;
    base.BaudRate = 19200;
    base.fBinary = 1;
    base.fNull = 1;
    base.fOutX = 1;
    base.wReserved = 7;
    base.XonLim = 2048;
    base.XoffLim = 512;
    base.ByteSize = 7;
    base.Parity = 2;
    base.StopBits = 1;
    base.XonChar = 0x11;
    base.XoffChar = 0x13;
    base.ErrorChar = '?';
    base.EofChar = 0x1A;
    base.EvtChar = '\n';
    base.wReserved1 = 9;
    const DCB d = tarvik::DriverDcb(base);
    Expect(d.DCBlength == 28 && d.BaudRate == 19200, "length 28, the default speed", d.DCBlength);
    Expect(d.fNull == 0 && d.fBinary == 1 && d.fOutX == 1, "NUL bytes kept, the other flags as they were", d.fNull);
    Expect(d.XonLim == 128 && d.XoffLim == 128, "XonLim and XoffLim 128", d.XoffLim);
    Expect(d.ByteSize == 7 && d.Parity == 2 && d.StopBits == 1, "framing as the default has it", d.ByteSize);
    Expect(d.XonChar == 0x11 && d.XoffChar == 0x13 && d.ErrorChar == '?' && d.EofChar == 0x1A && d.EvtChar == '\n',
           "special characters as the default has them", static_cast<unsigned char>(d.EvtChar));
    Expect(d.wReserved == 0 && d.wReserved1 == 0, "reserved words zero", d.wReserved);

    return g_failures ? 1 : 0;
}
