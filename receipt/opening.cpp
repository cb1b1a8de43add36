/*
 * Starts a receipt in a fixed order. It traces the first header line, empties the payment and pack
 * tables, and lets ClearReceipt settle whatever the printer still holds. It then formats up to
 * three header lines into the first field buffers and sends them in one "$h" command. Only a sent
 * command marks the receipt opened. OpenReceiptNum turns a receipt number into a single '#' header
 * line and goes through OpenReceipt.
 */
#include "receipt/opening.h"

#include <cstring>
#include <string>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"
#include "receipt/receipt_clearing.h"

namespace tarvik {
namespace {

constexpr int kHeaderLines = 3;
constexpr int kHeaderWidth = 40;
// The trace text, prefix included, is cut to 1023 characters.
constexpr std::size_t kTraceLimit = 1023;
constexpr int kNumberChars = kHeaderWidth - 1;  // after the '#'

// "FP_OPENRECEIPT: " and the first header line, read no further than the host said it reaches.
void TraceOpening(Driver& driver, int length, const char* line) {
    if (!driver.os.Tracing()) return;
    std::string text = "FP_OPENRECEIPT: ";
    if (line == nullptr) {
        text += "(null)";
    } else {
        const int n = BoundedLength(line, length);
        if (n > 0) text.append(line, static_cast<std::size_t>(n));
    }
    if (text.size() > kTraceLimit) text.resize(kTraceLimit);
    driver.Trace(text);
}

}  // namespace

ResultCode OpenReceipt(Driver& driver, int length1, const char* line1, int length2, const char* line2,
                       int length3, const char* line3) {
    TraceOpening(driver, length1, line1);
    // Payments and packs belong to the receipt being built; an opening forgets them whatever follows.
    driver.receipt.EmptyTables();
    const ResultCode cleared = ClearReceipt(driver);
    if (cleared) return cleared;

    TextBuffers& text = driver.Text();
    const int lengths[kHeaderLines] = {length1, length2, length3};
    const char* lines[kHeaderLines] = {line1, line2, line3};
    int used = 0;
    // With lines "A", empty, "C" the loop stops at the empty one: used is 1 and "C" is never
    // formatted.
    while (used < kHeaderLines && BoundedLength(lines[used], lengths[used]) > 0) {
        FormatTextField(lengths[used], kHeaderWidth, text.fieldBuffers[used], lines[used], true);
        ++used;
    }

    PayloadText payload(text);
    if (used == 0) {
        payload.Add("0$h");
    } else {
        // Two header lines give "0;2$h" followed by the two 40-wide fields as formatted.
        payload.Add("0;").Number(used).Add("$h");
        for (int i = 0; i < used; ++i) payload.Add(text.fieldBuffers[i]);
    }
    if (payload.Result()) return payload.Result();

    if (const ResultCode sent = SendCommand(driver, Command{text.commandText, true, true, 0})) return sent;
    // Reached only when the send succeeded; a failed composition or send returns its code with the
    // tables already emptied.
    driver.receipt.Opened();
    return 0;
}

ResultCode OpenReceiptNum(Driver& driver, int length, const char* number) {
    driver.Trace("FP_OPENRECEIPTNUM");
    const int n = BoundedLength(number, length);
    if (number == nullptr || n <= 0) return OpenReceipt(driver, 0, nullptr, 0, nullptr, 0, nullptr);
    char line[kHeaderWidth + 1];
    // A 50-character number keeps its first 39, so line holds '#', 39 characters and a terminator:
    // all 41 bytes.
    const int kept = n < kNumberChars ? n : kNumberChars;
    line[0] = '#';
    std::memcpy(line + 1, number, static_cast<std::size_t>(kept));
    line[kept + 1] = '\0';
    return OpenReceipt(driver, kept + 1, line, 0, nullptr, 0, nullptr);
}

}  // namespace tarvik
