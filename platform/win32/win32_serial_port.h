// A serial port opened with CreateFileA, readied and restored with the Win32 communications calls:
// the port's event mask, time-outs and DCB are saved before the driver changes them and set back
// when it lets the port go.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace tarvik {

class Win32SerialPort : public SerialPort {
public:
    // Takes over an open handle; name is the one it was opened by, which the system's default
    // configuration is looked up under.
    Win32SerialPort(HANDLE handle, std::string name);
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override;
    void Restore() override;
    bool RaiseDtr() override;
    bool DiscardInput() override;
    bool Write(const uint8_t* data, uint32_t length) override;
    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override;

private:
    // Only what could be saved is set back. A DCB that was never changed is left alone: setting
    // it again could change what the saved record does not show.
    void PutBackSaved(bool lineSettingsChanged);
    bool DefaultDcb(DCB* dcb);

    HANDLE handle_;
    std::string name_;
    bool maskSaved_ = false;
    bool timeoutsSaved_ = false;
    bool stateSaved_ = false;
    DWORD savedMask_ = 0;
    COMMTIMEOUTS savedTimeouts_{};
    DCB savedDcb_;
    // Line errors are cleared before the first read of each byte; a read tried again after a
    // time-out goes without.
    bool clearBeforeRead_ = true;
};

// The DCB the driver applies, made from the port's default one: received NUL bytes kept, the
// flow-control limits at 128 bytes, the reserved words zero.
DCB DriverDcb(const DCB& base);

}  // namespace tarvik
