/*
 * Adapts each typed operation to the driver's free functions, which take (length, pointer) pairs
 * and return a ResultCode that ToResult turns into a Result. Every method wraps its texts in Text
 * values, calls the matching tarvik operation on driver_, and converts the code. driver_ is the
 * one state all calls share: receipt counters, port and text buffers persist between calls, so a
 * receipt's open, lines, payments and close must go through the same object. ReadReceiptState
 * combines the readiness check with an ENQ exchange to report the receipt flags.
 */
#include "printer/printer.h"

#include <climits>
#include <utility>

#include "core/command_runner.h"
#include "core/readiness.h"
#include "core/result_messages.h"
#include "core/status_word.h"
#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/opening.h"
#include "receipt/payments.h"
#include "receipt/receipt_clearing.h"
#include "receipt/sale_line.h"
#include "services/cashier_login.h"
#include "services/display_clock_drawer.h"
#include "services/driver_info.h"
#include "services/reports.h"

namespace tarvik {
namespace {

// A text as the operations take it: its length and its first byte, null for an absent text.
struct Text {
    // A view longer than INT_MAX is passed as INT_MAX bytes, since the operations take int
    // lengths. No bytes are copied: the pointer is the caller's view data, so the caller's text
    // must outlive the call.
    explicit Text(std::string_view text)
        : length(text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size())), bytes(text.data()) {}
    int length;
    const char* bytes;
};

// The lambda owns the port name, moved in, so the lookup stays valid after the constructor's
// argument is gone. It answers with the same name every time it is asked.
PortLookup FixedPort(std::string port) {
    return [port = std::move(port)]() -> std::optional<std::string> { return port; };
}

}  // namespace

// The model code is turned into a full identity by IdentityOf, and the port is fixed for the
// object's life.
Printer::Printer(Platform& platform, int32_t modelCode, std::string port, DisplaySwitch displaySwitch)
    : driver_(platform, IdentityOf(modelCode), FixedPort(std::move(port)), std::move(displaySwitch)) {}

Printer::Printer(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
                 DisplaySwitch displaySwitch)
    : driver_(platform, identity, std::move(portLookup), std::move(displaySwitch)) {}

// The status word is written through the pointer, so `word` holds the driver's value after the
// call.
Result Printer::GetStatus(uint32_t& word) { return ToResult(tarvik::GetStatus(driver_, &word)); }

Result Printer::OpenReceipt(std::string_view line1, std::string_view line2, std::string_view line3) {
    const Text a(line1), b(line2), c(line3);
    return ToResult(tarvik::OpenReceipt(driver_, a.length, a.bytes, b.length, b.bytes, c.length, c.bytes));
}

Result Printer::OpenReceiptNum(std::string_view number) {
    const Text n(number);
    return ToResult(tarvik::OpenReceiptNum(driver_, n.length, n.bytes));
}

Result Printer::AddToReceipt(const SaleLineTexts& line) {
    const Text name(line.name), quantity(line.quantity), unit(line.unit), price(line.price), rate(line.rate),
        value(line.value);
    return ToResult(tarvik::AddToReceipt(driver_, name.length, name.bytes, quantity.length, quantity.bytes,
                                         unit.length, unit.bytes, price.length, price.bytes, rate.length, rate.bytes,
                                         value.length, value.bytes));
}

Result Printer::CloseReceipt(std::string_view total, std::string_view line1, std::string_view line2,
                             std::string_view line3) {
    const Text t(total), a(line1), b(line2), c(line3);
    return ToResult(
        tarvik::CloseReceipt(driver_, t.length, t.bytes, a.length, a.bytes, b.length, b.bytes, c.length, c.bytes));
}

Result Printer::CancelReceipt() { return ToResult(tarvik::CancelReceipt(driver_)); }

Result Printer::AddPayment(int32_t form, std::string_view amount, std::string_view name) {
    const Text a(amount), n(name);
    return ToResult(tarvik::AddPayment(driver_, form, a.length, a.bytes, n.length, n.bytes));
}

Result Printer::AddPack(PackKind kind, int32_t code, int32_t quantity, std::string_view price) {
    const Text p(price);
    return ToResult(tarvik::AddPack(driver_, kind, code, quantity, p.length, p.bytes));
}

Result Printer::CloseReceiptEx(std::string_view total) {
    const Text t(total);
    return ToResult(tarvik::CloseReceiptEx(driver_, t.length, t.bytes));
}

ReportName Printer::ReportAsk(int32_t type) {
    ReportName answer;
    // ReportNameOf writes the takes-dates flag through the pointer and returns the name, which
    // stays null for a type it does not know.
    answer.name = ReportNameOf(driver_, type, &answer.takesDates);
    return answer;
}

Result Printer::DoReport(int32_t type, std::string_view from, std::string_view to) {
    const Text a(from), b(to);
    return ToResult(tarvik::DoReport(driver_, type, a.length, a.bytes, b.length, b.bytes));
}

Result Printer::ClearDisplay() { return ToResult(tarvik::ClearDisplay(driver_)); }

Result Printer::ShowDisplay(std::string_view line1, std::string_view line2) {
    const Text a(line1), b(line2);
    return ToResult(tarvik::ShowDisplay(driver_, a.length, a.bytes, b.length, b.bytes));
}

Result Printer::ShowClock() { return ToResult(tarvik::ShowClock(driver_)); }

Result Printer::OpenDrawer() { return ToResult(tarvik::OpenDrawer(driver_)); }

Result Printer::Login(std::string_view number, std::string_view name) {
    const Text a(number), b(name);
    return ToResult(tarvik::Login(driver_, a.length, a.bytes, b.length, b.bytes));
}

DriverTexts Printer::DriverInfo() {
    // The call is traced like the other entry points, but the texts come from the identity held in
    // the driver, with no exchange with the printer.
    driver_.Trace("FP_DRIVERINFO");
    return {driver_.identity.description, driver_.identity.shortName};
}

std::optional<std::string> Printer::FileVersionText() { return tarvik::FileVersionText(driver_.os); }

const char* Printer::Message(int32_t code) { return ResultMessage(code); }

Result Printer::ReleasePort() { return ToResult(driver_.ReleasePort()); }

void Printer::RestorePortAtProcessExit() { driver_.RestorePortAtProcessExit(); }

ReceiptReading Printer::ReadReceiptState() {
    ReceiptReading reading;
    // A failed readiness check ends the reading with its code; the flags keep their false
    // defaults.
    if (const ResultCode ready = EnsureReady(driver_)) {
        reading.outcome = ToResult(ready);
        return reading;
    }
    const StatusByte enq = AskEnq(driver_);
    // A failed exchange reports its own code; a reply that arrived but is not well formed has no
    // code of its own and is reported as 5.
    if (enq.failed || !enq.wellFormed) {
        reading.outcome = ToResult(enq.failed ? enq.failed : 5);
        return reading;
    }
    reading.outcome = Result::Ok;
    // Both flags are read from the same ENQ status byte, so they describe one moment of the
    // printer's state.
    reading.receiptHeld = enq.Has(enq_bit::ReceiptInProgress);
    reading.lastTransactionOk = enq.Has(enq_bit::TransactionOk);
    return reading;
}

}  // namespace tarvik
