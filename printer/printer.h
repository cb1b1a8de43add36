// The typed printer interface: one object over one printer, for every front door of the driver.
// The library's entry points adapt the ABI's (length, pointer) pairs to it, the print service and
// the plan executor call it directly. It holds the printer's Driver and composes the receipt and
// services operations; it reads no settings: the model and the port are given to it.
//
//   tarvik::Printer printer(platform, tarvik::model::Marbel, "/dev/ttyUSB0");
//   if (printer.OpenReceipt() != tarvik::Result::Ok) ...
//   printer.AddToReceipt({"Chleb", "1", "szt", "4.50", "A", "4.50"});
//   printer.CloseReceipt("4.50");
//   const tarvik::ReceiptReading state = printer.ReadReceiptState();  // for a recovery
//
// Texts are Windows-1250 bytes; a text ends at its end or at its first zero byte, whichever comes
// first. A default std::string_view (null data) is an absent text: the same as an empty one,
// except that FP_OPENRECEIPT's trace shows it as "(null)". One thread at a time per object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/driver.h"
#include "core/result_code.h"
#include "core/receipt_state.h"
#include "platform/platform.h"
#include "services/driver_info.h"

namespace tarvik {

// One sale line's texts, as FP_ADDTORECEIPT takes them; Unit may be empty.
struct SaleLineTexts {
    std::string_view name;
    std::string_view quantity;
    std::string_view unit;
    std::string_view price;
    std::string_view rate;
    std::string_view value;
};

// FP_REPORTASK's answer: the report's name (Windows-1250) and whether it takes two dates; Name is
// null for a type the driver does not know.
struct ReportName {
    const char* name = nullptr;
    bool takesDates = false;
};

// FP_DRIVERINFO's texts (Windows-1250), fixed for the model.
struct DriverTexts {
    const char* description = "";
    const char* shortName = "";
};


// What the printer says of its receipt, read with ENQ after the readiness check: the state a
// service's recovery decides on, without a byte of the protocol.
struct ReceiptReading {
    // Ok when the printer answered; otherwise the readiness check's or the exchange's result
    // (IoError for an answer that is not an ENQ answer), and the flags below mean nothing.
    Result outcome = Result::NotPossible;
    bool receiptHeld = false;        // the printer holds a receipt in progress
    bool lastTransactionOk = false;  // the last transaction (a close above all) was carried out well
    bool Answered() const { return outcome == Result::Ok; }
};

class Printer {
public:
    // A printer of the model code on the named port (a device path, COMn or tcp://HOST:PORT); an
    // empty name is no port, and every call that needs one gives NotPossible. A printer with a
    // display switch (model code 4) asks `displaySwitch` at every ShowDisplay; without one its
    // display is never switched off.
    Printer(Platform& platform, int32_t modelCode, std::string port, DisplaySwitch displaySwitch = {});
    // With a full identity (the library's deliverable) and the port found by the lookup at the
    // first readiness check after each release.
    Printer(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
            DisplaySwitch displaySwitch = {});
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    int32_t Model() const { return driver_.Model(); }

    // FP_GETSTATUS: the status word, written to `word` (see core/status_word.h for its bits).
    Result GetStatus(uint32_t& word);
    // FP_OPENRECEIPT: up to three header lines; the first empty one ends them.
    Result OpenReceipt(std::string_view line1 = {}, std::string_view line2 = {}, std::string_view line3 = {});
    // FP_OPENRECEIPTNUM: the receipt's number as its one header line.
    Result OpenReceiptNum(std::string_view number);
    Result AddToReceipt(const SaleLineTexts& line);
    // FP_CLOSERECEIPT: the total and up to three footer lines.
    Result CloseReceipt(std::string_view total, std::string_view line1 = {}, std::string_view line2 = {},
                        std::string_view line3 = {});
    Result CancelReceipt();
    // FP_ADDPAYMENT: an amount paid with a form, sent with the extended close.
    Result AddPayment(int32_t form, std::string_view amount, std::string_view name);
    // FP_ADDPACK (Sold) and FP_RETURNPACK (Returned); code and quantity 0 to 65535, as the entry
    // points pass them (the low 16 bits of the host's numbers).
    Result AddPack(PackKind kind, int32_t code, int32_t quantity, std::string_view price);
    Result CloseReceiptEx(std::string_view total);

    // FP_REPORTASK: sends nothing.
    ReportName ReportAsk(int32_t type);
    // FP_DOREPORT: 1 the daily report, 2 the report over the period from `from` to `to` (d/m/y).
    Result DoReport(int32_t type, std::string_view from = {}, std::string_view to = {});
    Result ClearDisplay();
    Result ShowDisplay(std::string_view line1, std::string_view line2);
    Result ShowClock();
    Result OpenDrawer();
    Result Login(std::string_view number, std::string_view name);

    // FP_DRIVERINFO: sends nothing.
    DriverTexts DriverInfo();
    // The driver's file version, "1.4.2.35"; nothing when the platform cannot tell it (a host
    // then reads kFallbackVersion, services/driver_info.h).
    std::optional<std::string> FileVersionText();
    // FP_ERRINFO: the fixed message of a result code (Windows-1250), never null; a code the driver
    // does not give has the message of Unspecified (255).
    static const char* Message(int32_t code);

    // FP_RELEASEPORT: the port restored and closed, the settings forgotten; the next call opens
    // it again.
    Result ReleasePort();
    // When the process ends: the port's saved settings put back, nothing closed or freed.
    void RestorePortAtProcessExit();

    // The printer's receipt state, after the readiness check (which may open the port).
    ReceiptReading ReadReceiptState();

private:
    Driver driver_;
};

}  // namespace tarvik
