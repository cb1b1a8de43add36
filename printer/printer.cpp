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
    explicit Text(std::string_view text)
        : Length(text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size())), Bytes(text.data()) {}
    int Length;
    const char* Bytes;
};

PortLookup FixedPort(std::string port) {
    return [port = std::move(port)]() -> std::optional<std::string> { return port; };
}

}  // namespace

Printer::Printer(Platform& platform, int32_t modelCode, std::string port, DisplaySwitch displaySwitch)
    : driver_(platform, IdentityOf(modelCode), FixedPort(std::move(port)), std::move(displaySwitch)) {}

Printer::Printer(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
                 DisplaySwitch displaySwitch)
    : driver_(platform, identity, std::move(portLookup), std::move(displaySwitch)) {}

Result Printer::GetStatus(uint32_t& word) { return ToResult(tarvik::GetStatus(driver_, &word)); }

Result Printer::OpenReceipt(std::string_view line1, std::string_view line2, std::string_view line3) {
    const Text a(line1), b(line2), c(line3);
    return ToResult(tarvik::OpenReceipt(driver_, a.Length, a.Bytes, b.Length, b.Bytes, c.Length, c.Bytes));
}

Result Printer::OpenReceiptNum(std::string_view number) {
    const Text n(number);
    return ToResult(tarvik::OpenReceiptNum(driver_, n.Length, n.Bytes));
}

Result Printer::AddToReceipt(const SaleLineTexts& line) {
    const Text name(line.Name), quantity(line.Quantity), unit(line.Unit), price(line.Price), rate(line.Rate),
        value(line.Value);
    return ToResult(tarvik::AddToReceipt(driver_, name.Length, name.Bytes, quantity.Length, quantity.Bytes,
                                         unit.Length, unit.Bytes, price.Length, price.Bytes, rate.Length, rate.Bytes,
                                         value.Length, value.Bytes));
}

Result Printer::CloseReceipt(std::string_view total, std::string_view line1, std::string_view line2,
                             std::string_view line3) {
    const Text t(total), a(line1), b(line2), c(line3);
    return ToResult(
        tarvik::CloseReceipt(driver_, t.Length, t.Bytes, a.Length, a.Bytes, b.Length, b.Bytes, c.Length, c.Bytes));
}

Result Printer::CancelReceipt() { return ToResult(tarvik::CancelReceipt(driver_)); }

Result Printer::AddPayment(int32_t form, std::string_view amount, std::string_view name) {
    const Text a(amount), n(name);
    return ToResult(tarvik::AddPayment(driver_, form, a.Length, a.Bytes, n.Length, n.Bytes));
}

Result Printer::AddPack(PackKind kind, int32_t code, int32_t quantity, std::string_view price) {
    const Text p(price);
    return ToResult(tarvik::AddPack(driver_, kind, code, quantity, p.Length, p.Bytes));
}

Result Printer::CloseReceiptEx(std::string_view total) {
    const Text t(total);
    return ToResult(tarvik::CloseReceiptEx(driver_, t.Length, t.Bytes));
}

ReportName Printer::ReportAsk(int32_t type) {
    ReportName answer;
    answer.Name = ReportNameOf(driver_, type, &answer.TakesDates);
    return answer;
}

Result Printer::DoReport(int32_t type, std::string_view from, std::string_view to) {
    const Text a(from), b(to);
    return ToResult(tarvik::DoReport(driver_, type, a.Length, a.Bytes, b.Length, b.Bytes));
}

Result Printer::ClearDisplay() { return ToResult(tarvik::ClearDisplay(driver_)); }

Result Printer::ShowDisplay(std::string_view line1, std::string_view line2) {
    const Text a(line1), b(line2);
    return ToResult(tarvik::ShowDisplay(driver_, a.Length, a.Bytes, b.Length, b.Bytes));
}

Result Printer::ShowClock() { return ToResult(tarvik::ShowClock(driver_)); }

Result Printer::OpenDrawer() { return ToResult(tarvik::OpenDrawer(driver_)); }

Result Printer::Login(std::string_view number, std::string_view name) {
    const Text a(number), b(name);
    return ToResult(tarvik::Login(driver_, a.Length, a.Bytes, b.Length, b.Bytes));
}

DriverTexts Printer::DriverInfo() {
    driver_.Trace("FP_DRIVERINFO");
    return {driver_.Identity.Description, driver_.Identity.ShortName};
}

std::optional<std::string> Printer::FileVersionText() { return tarvik::FileVersionText(driver_.Os); }

const char* Printer::Message(int32_t code) { return ResultMessage(code); }

Result Printer::ReleasePort() { return ToResult(driver_.ReleasePort()); }

void Printer::RestorePortAtProcessExit() { driver_.RestorePortAtProcessExit(); }

ReceiptReading Printer::ReadReceiptState() {
    ReceiptReading reading;
    if (const ResultCode ready = EnsureReady(driver_)) {
        reading.Outcome = ToResult(ready);
        return reading;
    }
    const StatusByte enq = AskEnq(driver_);
    if (enq.Failed || !enq.WellFormed) {
        reading.Outcome = ToResult(enq.Failed ? enq.Failed : 5);
        return reading;
    }
    reading.Outcome = Result::Ok;
    reading.ReceiptHeld = enq.Has(enq_bit::ReceiptInProgress);
    reading.LastTransactionOk = enq.Has(enq_bit::TransactionOk);
    return reading;
}

}  // namespace tarvik
