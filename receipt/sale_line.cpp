/*
 * Checks a sale line's texts, writes each field into the driver's shared field buffers and builds
 * one "$l" command numbered with the line counter, then advances the counter once the printer
 * confirms. The checks run in a fixed order. The counter is tested first. Missing texts are caught
 * before the port is touched. Readiness comes before any buffer is written. The amounts are tested
 * only after the name and quantity are composed.
 */
#include "receipt/sale_line.h"

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"
#include "receipt/quantity_text.h"

namespace tarvik {
namespace {

// Most characters read from each number text.
constexpr int kNumberChars = 11;       // quantity, price and value texts
// Largest quantity, price or value accepted: eight integer digits and two decimals.
constexpr double kMaxAmount = 99999999.99;
constexpr int kNameWidth = 40;
constexpr int kUnitWidth = 4;
// Longest quantity text accepted, CR included; a longer one gives 33.
constexpr int kMaxQuantityText = 17;

// Where each piece of the line is composed.
enum Field { kName, kQuantityWork, kUnit, kQuantityText, kPriceWork, kPrice, kValueWork, kValue, kRate };

// A text counts as given only when it has at least one character within its stated length, so a
// zero length or a text starting with a zero byte is missing.
bool Given(int length, const char* text) { return BoundedLength(text, length) > 0; }

// Reads a price or value and writes it with two decimals. 1 when it is not a number; 34 when it is
// not above 0 as written (0,001 goes out as 0.00) or above the largest amount.
ResultCode FormatLineAmount(TextBuffers& text, int length, const char* amountText, Field work, Field field) {
    double amount = 0;
    // The work field takes the parsed copy; any parse failure is reported as 1, whatever
    // ParseAmount returned.
    if (ParseAmount(length, amountText, kNumberChars, text.fieldBuffers[work], &amount)) return 1;
    if (amount <= 0 || amount > kMaxAmount) return 34;
    char* out = text.fieldBuffers[field];
    FormatAmount(amount, out, static_cast<std::size_t>(text.FieldSize));
    // The value as written must show a digit from 1 to 9. For example, 0.004 passes the test above
    // but is written "0.00", finds no such digit and gives 34.
    for (const char* p = out; *p; ++p) {
        if (*p >= '1' && *p <= '9') return 0;
    }
    return 34;
}

}  // namespace

ResultCode AddToReceipt(Driver& driver, int nameLength, const char* name, int quantityLength, const char* quantity,
                        int unitLength, const char* unit, int priceLength, const char* price, int rateLength,
                        const char* rate, int valueLength, const char* value) {
    driver.Trace("FP_ADDTORECEIPT");
    // Read before anything else, since it both guards the call and numbers the command.
    const int32_t line = driver.receipt.lineCounter;
    // -1 (no receipt counted open) lands here and gives 11.
    if (line < 1) return 11;
    if (line > ReceiptState::kMaxLines) return 12;
    // The unit is the one text that may be missing.
    if (!Given(nameLength, name) || !Given(quantityLength, quantity) || !Given(priceLength, price) ||
        !Given(rateLength, rate) || !Given(valueLength, value))
        return 1;
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;

    TextBuffers& text = driver.Text();
    // The host's name may sit in read-only memory: CR and LF become spaces in a copy of our own.
    char nameCopy[kNameWidth];
    // At most 40 characters of the host's name are taken; the rest is dropped.
    int nameChars = BoundedLength(name, nameLength);
    if (nameChars > kNameWidth) nameChars = kNameWidth;
    for (int i = 0; i < nameChars; ++i) nameCopy[i] = (name[i] == '\r' || name[i] == '\n') ? ' ' : name[i];
    // FormatNameField gets the copy and the clipped count, never the host's pointer.
    FormatNameField(nameChars, text.fieldBuffers[kName], nameCopy);

    double count = 0;
    if (ParseAmount(quantityLength, quantity, kNumberChars, text.fieldBuffers[kQuantityWork], &count)) return 1;
    if (count <= 0 || count > kMaxAmount) return 33;
    const char* unitField = nullptr;
    // A missing unit leaves unitField null, which BuildQuantityText takes as a line without a
    // unit.
    if (Given(unitLength, unit)) {
        FormatTextField(unitLength, kUnitWidth, text.fieldBuffers[kUnit], unit, true);
        unitField = text.fieldBuffers[kUnit];
    }
    const QuantityText quantityText =
        BuildQuantityText(count, unitField, text.fieldBuffers[kQuantityText], static_cast<std::size_t>(text.FieldSize));
    // This also catches a quantity that is above 0 but written as zero, such as 0.00001 written
    // "0.0000".
    if (quantityText.length > kMaxQuantityText || quantityText.showsZero) return 33;

    // The value is checked only after the price passed, so the first failure's code is the one
    // returned.
    ResultCode amounts = FormatLineAmount(text, priceLength, price, kPriceWork, kPrice);
    if (!amounts) amounts = FormatLineAmount(text, valueLength, value, kValueWork, kValue);
    if (amounts) return amounts;
    FormatTextField(rateLength, 1, text.fieldBuffers[kRate], rate, false);

    PayloadText payload(text);
    payload.Number(line).Add("$l").Add(text.fieldBuffers[kName]).Add(text.fieldBuffers[kQuantityText]);
    payload.Add(text.fieldBuffers[kRate]).Add("/").Add(text.fieldBuffers[kPrice]).Add("/");
    payload.Add(text.fieldBuffers[kValue]).Add("/");
    if (payload.Result()) return payload.Result();

    if (const ResultCode sent = SendCommand(driver, Command{text.commandText, true, true, 0})) return sent;
    // Advanced only when SendCommand returned 0; a failed send keeps the same line number.
    driver.receipt.LineAccepted();
    // Asked with the advanced counter, that is the number of the next line.
    const uint32_t pause = driver.profile.PauseAfterLine(driver.receipt.lineCounter);
    if (pause) driver.os.Sleep(pause);
    return 0;
}

}  // namespace tarvik
