// One Driver per loaded library holds all process-wide state; each member is owned by the
// component named beside it. Entry points only unpack their arguments and call into it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/driver_identity.h"
#include "core/printer_profile.h"
#include "core/receipt_state.h"
#include "core/serial_link.h"
#include "core/text_buffers.h"
#include "platform/platform.h"

namespace tarvik {

// Where the driver gets its port name, asked at the first readiness check after each release: the
// name, or nothing when no port is configured (the call then gives 9). The driver reads no
// settings of its own; whoever makes it says where the port comes from.
using PortLookup = std::function<std::optional<std::string>()>;

// Whether the display switch of a printer that has one has turned FP_SHOWDISPLAY off, asked at
// every such call so that a change counts at once. The driver reads no settings for it either;
// a driver given no switch never has its display switched off.
using DisplaySwitch = std::function<bool()>;

class Driver {
public:
    // The load step: identity fixed, payment table created with every slot empty; no buffer, no
    // port. Any model's driver can be made at run time: Driver(platform, IdentityOf(modelCode), ...).
    Driver(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
           DisplaySwitch displaySwitch = {});
    // The port looked up in the settings (core/settings_store.h) through the platform, for the
    // tests and benches that configure their port there; no display switch. The library and the
    // typed Printer say where both come from.
    Driver(Platform& platform, const DriverIdentity& identity);
    // The unload step: the port restored and closed if still open, every buffer released.
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    void Trace(const std::string& line) { os.Trace(line); }
    // A fixed text: nothing is composed, not even a string, while nobody reads the trace.
    void Trace(const char* line) {
        if (os.Tracing()) os.Trace(line);
    }
    int32_t Model() const { return identity.printerModel; }
    // The port name from the lookup; nothing when there is none or the lookup failed.
    std::optional<std::string> LookUpPort() const;
    // The display switch's position; false without a switch. What the switch throws goes to the
    // caller, as an entry point's own failure would.
    bool DisplaySwitchedOff() const { return displaySwitch_ && displaySwitch_(); }

    // The buffers every command is composed in; AllocateTextBuffers makes them on first need.
    TextBuffers& Text() { return text_; }
    // 0 when the text buffers exist (also when they already did); 9 when they cannot be made,
    // with nothing kept, so that the next call tries again.
    ResultCode AllocateTextBuffers() { return tarvik::AllocateTextBuffers(os, text_); }

    // The port state and the link buffers, for the exchanges of the command runner and the
    // readiness check; the operations above them use the calls below.
    SerialLink& Link() { return link_; }
    // A command can go out: the port is open and the link's buffers are made.
    bool CanSend() const { return link_.txBuffer && link_.open; }
    // CAN alone on the line, unanswered: the printer drops a frame it may be halfway through.
    ResultCode SendCan();
    // FP_RELEASEPORT: the port restored and closed, the link's buffers released.
    ResultCode ReleasePort() { return link_.ReleasePort(); }
    // When the process ends: the port's saved settings put back, nothing closed or freed.
    void RestorePortAtProcessExit() { link_.RestoreAtProcessExit(); }

    Platform& os;
    const DriverIdentity identity;
    const PrinterProfile& profile;  // what differs for this model, asked by meaning
    ReceiptState receipt;      // receipt bookkeeping and status flags
    char tillCode[4] = "   ";  // cashier login

private:
    TextBuffers text_;
    SerialLink link_;
    const PortLookup portLookup_;
    const DisplaySwitch displaySwitch_;
};

}  // namespace tarvik
