// The cashier login and the TillCode. Only this file writes the TillCode; the extended close reads
// it.
#include "services/cashier_login.h"

#include "core/driver.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"
#include "receipt/receipt_clearing.h"

namespace tarvik {
namespace {

constexpr int kNumberWidth = 8;
constexpr int kNameWidth = 32;
constexpr uint32_t kLoginPauseMs = 1000;

bool IsAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Compacts in place with a write pointer that never passes the read pointer. For example, "Jan
// Kowalski\r" becomes "JanKowalski".
void KeepAlphanumeric(char* text) {
    char* kept = text;
    for (const char* p = text; *p; ++p) {
        if (IsAsciiAlphanumeric(*p)) *kept++ = *p;
    }
    *kept = '\0';
}

// Copying from the number stops at its zero byte, so a one-digit number "7" changes only position
// 1. An empty name keeps position 3.
void UpdateTillCode(char* tillCode, const char* number, const char* name) {
    for (int i = 0; i < 2 && number[i]; ++i) tillCode[i] = number[i];
    if (name[0]) tillCode[2] = name[0];
}

ResultCode Login(Driver& driver, int32_t numberLength, const char* number, int32_t nameLength, const char* name) {
    driver.Trace("FP_LOGIN");
    // A failure here returns before the TillCode or any buffer changes.
    const ResultCode cleared = ClearReceipt(driver);
    if (cleared) return cleared;

    TextBuffers& text = driver.Text();
    char* numberField = text.fieldBuffers[0];
    char* nameField = text.fieldBuffers[1];
    FormatTextField(numberLength, kNumberWidth, numberField, number, true);
    KeepAlphanumeric(numberField);
    FormatTextField(nameLength, kNameWidth, nameField, name, true);
    KeepAlphanumeric(nameField);
    // Runs before the send, so a refused login still leaves the TillCode updated.
    UpdateTillCode(driver.tillCode, numberField, nameField);

    PayloadText payload(text);
    // The filter removed any CR from both fields, so each gets its CR back here.
    payload.Add("0#p").Add(nameField).Add("\r").Add(numberField).Add("\r");
    if (payload.Result()) return payload.Result();
    // The printer prints the login; it gets that time whatever the exchange gave.
    return ResultOf(RunCommand(driver, Command{text.commandText, true, false, kLoginPauseMs}));
}

}  // namespace tarvik
