#include "platform/win32/win32_serial_port.h"

#include <utility>

namespace tarvik {
namespace {

// The size of COMMCONFIG that GetDefaultCommConfigA is given, in its size field and as its size
// argument.
constexpr DWORD kCommConfigSize = 52;
static_assert(sizeof(COMMCONFIG) == kCommConfigSize, "COMMCONFIG as the system declares it");
static_assert(sizeof(DCB) == 28, "the DCB the driver saves and restores");

constexpr DWORD kQueueSize = 4096;
constexpr WORD kXonXoffLimit = 128;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;  // 15
constexpr DWORD kPurgeBothQueues = PURGE_TXCLEAR | PURGE_RXCLEAR;                           // 12
constexpr DWORD kPurgeReading = PURGE_RXABORT | PURGE_RXCLEAR;                              // 10

// A DCB as the driver keeps it: the reserved words zero.
DCB Kept(DCB dcb) {
    dcb.wReserved = 0;
    dcb.wReserved1 = 0;
    return dcb;
}

// What stands for the saved DCB when the port's could not be read: an empty record of the
// driver's length, eight data bits and the usual XON and XOFF characters.
DCB EmptyDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.ByteSize = 8;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

}  // namespace

DCB DriverDcb(const DCB& base) {
    DCB dcb = Kept(base);
    dcb.fNull = 0;  // received NUL bytes stay in the data
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    dcb.DCBlength = sizeof dcb;
    return dcb;
}

Win32SerialPort::Win32SerialPort(HANDLE handle, std::string name)
    : handle_(handle), name_(std::move(name)), savedDcb_(EmptyDcb()) {}

Win32SerialPort::~Win32SerialPort() { CloseHandle(handle_); }

bool Win32SerialPort::DefaultDcb(DCB* dcb) {
    COMMCONFIG config{};
    config.dwSize = kCommConfigSize;
    DWORD size = kCommConfigSize;
    if (!GetDefaultCommConfigA(name_.c_str(), &config, &size)) return false;
    *dcb = Kept(config.dcb);
    return true;
}

// Saves what the port had, then applies queues, time-outs and line settings. A port that does not
// take them all gets back what was changed.
bool Win32SerialPort::Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) {
    *bitsPerSecond = 0;
    maskSaved_ = GetCommMask(handle_, &savedMask_) != FALSE;
    timeoutsSaved_ = GetCommTimeouts(handle_, &savedTimeouts_) != FALSE;
    DCB current{};
    current.DCBlength = sizeof current;
    stateSaved_ = GetCommState(handle_, &current) != FALSE;
    if (stateSaved_) savedDcb_ = Kept(current);
    SetupComm(handle_, kQueueSize, kQueueSize);
    PurgeComm(handle_, kPurgeAll);
    clearBeforeRead_ = true;

    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.readInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    if (!SetCommTimeouts(handle_, &t)) {
        PutBackSaved(false);
        return false;
    }

    // Without a default configuration from the system, the port's current settings stand for it.
    DCB settings;
    if (!DefaultDcb(&settings)) {
        DCB now{};
        now.DCBlength = sizeof now;
        settings = GetCommState(handle_, &now) ? Kept(now) : savedDcb_;
    }
    settings = DriverDcb(settings);
    if (!SetCommState(handle_, &settings)) {
        PutBackSaved(true);  // a refused setting may still have been applied in part
        return false;
    }
    *bitsPerSecond = settings.BaudRate;
    return true;
}

void Win32SerialPort::PutBackSaved(bool lineSettingsChanged) {
    if (maskSaved_) SetCommMask(handle_, savedMask_);
    if (timeoutsSaved_) SetCommTimeouts(handle_, &savedTimeouts_);
    if (stateSaved_ && lineSettingsChanged) SetCommState(handle_, &savedDcb_);
}

void Win32SerialPort::Restore() {
    PurgeComm(handle_, kPurgeAll);
    PutBackSaved(true);
}

bool Win32SerialPort::RaiseDtr() { return EscapeCommFunction(handle_, SETDTR) != FALSE; }

bool Win32SerialPort::DiscardInput() {
    clearBeforeRead_ = true;
    return PurgeComm(handle_, kPurgeReading) != FALSE;
}

// Both queues are cleared before each transmission, as this driver has always done on Windows.
bool Win32SerialPort::Write(const uint8_t* data, uint32_t length) {
    clearBeforeRead_ = true;
    PurgeComm(handle_, kPurgeBothQueues);
    DWORD count = 0;
    const BOOL ok = WriteFile(handle_, data, length, &count, nullptr);
    return ok != FALSE && count == length;
}

// The wait is the read time-out set by Configure: changing it for one read would cost two more
// calls per byte.
ReadOutcome Win32SerialPort::ReadByte(uint8_t* byte, uint32_t) {
    if (clearBeforeRead_) {
        DWORD errors = 0;
        ClearCommError(handle_, &errors, nullptr);
    }
    DWORD read = 0;
    const BOOL ok = ReadFile(handle_, byte, 1, &read, nullptr);
    clearBeforeRead_ = ok && read == 1;
    if (!ok) return ReadOutcome::Failed;
    return read == 1 ? ReadOutcome::Byte : ReadOutcome::TimedOut;
}

}  // namespace tarvik
