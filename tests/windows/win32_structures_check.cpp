// The Win32 records the serial port fills, as the system's own headers declare them, checked at
// compile time: nothing here runs. The 32-bit DLLs cannot be run on the build machines, so these
// assertions are what holds their DCB, COMMTIMEOUTS and COMMCONFIG to the layout the Win32
// platform assumes (scripts/test-i686 compiles this file with the MinGW i686 compiler; the Windows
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

// COMMTIMEOUTS: five 32-bit values, filled field by field from the driver's CommTimeouts.
static_assert(sizeof(COMMTIMEOUTS) == 20 && sizeof(COMMTIMEOUTS) == sizeof(tarvik::CommTimeouts), "COMMTIMEOUTS");
static_assert(sizeof(COMMTIMEOUTS::ReadTotalTimeoutConstant) == sizeof(tarvik::CommTimeouts::readTotalConstant),
              "COMMTIMEOUTS: field width");

// COMMCONFIG: 52 bytes, the size GetDefaultCommConfigA is given in its size field and argument,
// with the port's default DCB at offset 8.
static_assert(sizeof(COMMCONFIG) == 52, "COMMCONFIG");
static_assert(offsetof(COMMCONFIG, dwSize) == 0 && offsetof(COMMCONFIG, wVersion) == 4 &&
                  offsetof(COMMCONFIG, dcb) == 8 && offsetof(COMMCONFIG, dwProviderSubType) == 36 &&
                  offsetof(COMMCONFIG, dwProviderSize) == 44 && offsetof(COMMCONFIG, wcProviderData) == 48,
              "COMMCONFIG: the DCB inside and the provider fields after it");

// The control codes of the port's purges and of DTR.
static_assert(PURGE_TXABORT == 1 && PURGE_RXABORT == 2 && PURGE_TXCLEAR == 4 && PURGE_RXCLEAR == 8, "PurgeComm flags");
static_assert(SETDTR == 5, "EscapeCommFunction: raise DTR");

// The fixed file information the driver reads its version from.
static_assert(sizeof(VS_FIXEDFILEINFO) == 52 && offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8 &&
                  offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) == 12,
              "VS_FIXEDFILEINFO: file version");

}  // namespace
