// The Win32 records the serial link fills, as the system's own headers declare them, checked at
// compile time: nothing here runs. The 32-bit DLLs cannot be run on the build machines, so these
// assertions are what holds their DCB, COMMTIMEOUTS and COMMCONFIG to the layout the driver's
// seam assumes (scripts/test-i686 compiles this file with the MinGW i686 compiler; the Windows
// builds compile it for both widths, where the layout is the same).
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace {

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4, "the widths the records are built of");

// The DCB: 28 bytes, the size the driver puts in its length field and saves and restores.
static_assert(sizeof(DCB) == 28, "DCB");
static_assert(offsetof(DCB, DCBlength) == 0 && offsetof(DCB, BaudRate) == 4, "DCB: length and speed");
static_assert(offsetof(DCB, wReserved) == 12 && offsetof(DCB, XonLim) == 14 && offsetof(DCB, XoffLim) == 16,
              "DCB: the flag word fills bytes 8 to 11, the limits follow the reserved word");
static_assert(offsetof(DCB, ByteSize) == 18 && offsetof(DCB, Parity) == 19 && offsetof(DCB, StopBits) == 20,
              "DCB: framing");
static_assert(offsetof(DCB, XonChar) == 21 && offsetof(DCB, XoffChar) == 22 && offsetof(DCB, ErrorChar) == 23 &&
                  offsetof(DCB, EofChar) == 24 && offsetof(DCB, EvtChar) == 25 && offsetof(DCB, wReserved1) == 26,
              "DCB: special characters");

// The seam's line settings carry each DCB field at its own width, so nothing is cut on the way.
static_assert(sizeof(tarvik::LineSettings::Length) == sizeof(DCB::DCBlength) &&
                  sizeof(tarvik::LineSettings::BaudRate) == sizeof(DCB::BaudRate) &&
                  sizeof(tarvik::LineSettings::XonLim) == sizeof(DCB::XonLim) &&
                  sizeof(tarvik::LineSettings::XoffLim) == sizeof(DCB::XoffLim) &&
                  sizeof(tarvik::LineSettings::ByteSize) == sizeof(DCB::ByteSize) &&
                  sizeof(tarvik::LineSettings::EvtChar) == sizeof(DCB::EvtChar),
              "LineSettings and DCB field widths");

// The DCB's bit fields, read back as the 32-bit word at offset 8 of a DCB in which one field is set
// to all ones: the bits it occupies there.
struct DcbWords {
    uint32_t Word[7];
};
static_assert(sizeof(DcbWords) == sizeof(DCB), "a DCB seen as seven words");

constexpr uint32_t FlagWord(const DCB& dcb) { return __builtin_bit_cast(DcbWords, dcb).Word[2]; }

template <typename Set>
constexpr uint32_t BitsOf(Set set) {
    DCB dcb{};
    set(dcb);
    return FlagWord(dcb);
}

static_assert(BitsOf([](DCB& d) { d.fBinary = 1; }) == tarvik::line_flags::Binary, "fBinary");
static_assert(BitsOf([](DCB& d) { d.fParity = 1; }) == tarvik::line_flags::Parity, "fParity");
static_assert(BitsOf([](DCB& d) { d.fOutxCtsFlow = 1; }) == tarvik::line_flags::OutxCtsFlow, "fOutxCtsFlow");
static_assert(BitsOf([](DCB& d) { d.fOutxDsrFlow = 1; }) == tarvik::line_flags::OutxDsrFlow, "fOutxDsrFlow");
static_assert(BitsOf([](DCB& d) { d.fDtrControl = 3; }) == tarvik::line_flags::DtrControlMask, "fDtrControl");
static_assert(BitsOf([](DCB& d) { d.fDsrSensitivity = 1; }) == 0x40, "fDsrSensitivity");
static_assert(BitsOf([](DCB& d) { d.fTXContinueOnXoff = 1; }) == 0x80, "fTXContinueOnXoff");
static_assert(BitsOf([](DCB& d) { d.fOutX = 1; }) == tarvik::line_flags::OutX, "fOutX");
static_assert(BitsOf([](DCB& d) { d.fInX = 1; }) == tarvik::line_flags::InX, "fInX");
static_assert(BitsOf([](DCB& d) { d.fErrorChar = 1; }) == 0x400, "fErrorChar");
// fNull decides whether the NUL bytes of the printer's replies survive: the driver clears bit 11.
static_assert(BitsOf([](DCB& d) { d.fNull = 1; }) == tarvik::line_flags::Null && tarvik::line_flags::Null == 0x800,
              "fNull");
static_assert(BitsOf([](DCB& d) { d.fRtsControl = 3; }) == tarvik::line_flags::RtsControlMask, "fRtsControl");
static_assert(BitsOf([](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }) == tarvik::line_flags::RtsHandshake,
              "fRtsControl: handshake");
static_assert(BitsOf([](DCB& d) { d.fAbortOnError = 1; }) == 0x4000, "fAbortOnError");
static_assert(BitsOf([](DCB& d) { d.fDummy2 = 0x1FFFF; }) == 0xFFFF8000u, "fDummy2: the 17 bits above");
static_assert(BitsOf([](DCB& d) { d.XonLim = 0xFFFF; }) == 0, "nothing else shares the flag word");

// COMMTIMEOUTS: five 32-bit values in the order the seam's CommTimeouts keeps them.
static_assert(sizeof(COMMTIMEOUTS) == 20 && sizeof(COMMTIMEOUTS) == sizeof(tarvik::CommTimeouts), "COMMTIMEOUTS");
static_assert(offsetof(COMMTIMEOUTS, ReadIntervalTimeout) == offsetof(tarvik::CommTimeouts, ReadInterval) &&
                  offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier) ==
                      offsetof(tarvik::CommTimeouts, ReadTotalMultiplier) &&
                  offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant) ==
                      offsetof(tarvik::CommTimeouts, ReadTotalConstant) &&
                  offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier) ==
                      offsetof(tarvik::CommTimeouts, WriteTotalMultiplier) &&
                  offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant) ==
                      offsetof(tarvik::CommTimeouts, WriteTotalConstant),
              "COMMTIMEOUTS: field order");

// COMMCONFIG: 52 bytes, the size GetDefaultCommConfigA is given in its size field and argument,
// with the port's default DCB at offset 8.
static_assert(sizeof(COMMCONFIG) == 52, "COMMCONFIG");
static_assert(offsetof(COMMCONFIG, dwSize) == 0 && offsetof(COMMCONFIG, wVersion) == 4 &&
                  offsetof(COMMCONFIG, dcb) == 8 && offsetof(COMMCONFIG, dwProviderSubType) == 36 &&
                  offsetof(COMMCONFIG, dwProviderSize) == 44 && offsetof(COMMCONFIG, wcProviderData) == 48,
              "COMMCONFIG: the DCB inside and the provider fields after it");

// The control codes the link passes through unchanged.
static_assert(PURGE_TXABORT == tarvik::purge::TxAbort && PURGE_RXABORT == tarvik::purge::RxAbort &&
                  PURGE_TXCLEAR == tarvik::purge::TxClear && PURGE_RXCLEAR == tarvik::purge::RxClear,
              "PurgeComm flags");
static_assert(SETDTR == 5, "EscapeCommFunction: raise DTR");

// The fixed file information the driver reads its version from.
static_assert(sizeof(VS_FIXEDFILEINFO) == 52 && offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8 &&
                  offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) == 12,
              "VS_FIXEDFILEINFO: file version");

}  // namespace
