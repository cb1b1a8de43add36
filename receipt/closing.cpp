// The plain receipt close "$e": the total and up to three footer lines.
#include "receipt/closing.h"

#include "core/command_runner.h"
#include "core/driver.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"

namespace tarvik {
namespace {

constexpr int kTotalChars = 11;
constexpr int kFooterWidth = 40;
constexpr int kMaxFooterLines = 3;
// "0/", the total and "/" share one field buffer of 63 characters.
constexpr int kTailOverhead = 3;

}  // namespace

ResultCode CloseReceipt(Driver& driver, int totalLength, const char* total, int length1, const char* line1,
                        int length2, const char* line2, int length3, const char* line3) {
    driver.Trace("FP_CLOSERECEIPT");
    const int32_t counter = driver.receipt.lineCounter;
    if (counter < 1) return 11;
    // The 255th accepted line leaves the counter at 256; that receipt must still be closable.
    if (counter > ReceiptState::kMaxLines + 1) return 12;
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;

    TextBuffers& text = driver.Text();
    double amount = 0;
    if (ParseAmount(totalLength, total, kTotalChars, text.fieldBuffers[0], &amount)) return 1;
    // A total is sent in full or not at all: one too long for its field (1e60) is refused.
    char* tail = text.fieldBuffers[1];
    const int digits = FormatAmount(amount, nullptr, 0);
    if (digits + kTailOverhead > text.FieldSize - 1) return 1;
    tail[0] = '0';
    tail[1] = '/';
    FormatAmount(amount, tail + 2, static_cast<std::size_t>(text.FieldSize - 2));
    tail[2 + digits] = '/';
    tail[3 + digits] = '\0';

    // Footer lines are taken in order; the first one left out ends the chain.
    const int lengths[kMaxFooterLines] = {length1, length2, length3};
    const char* lines[kMaxFooterLines] = {line1, line2, line3};
    int used = 0;
    while (used < kMaxFooterLines && lines[used] != nullptr && BoundedLength(lines[used], lengths[used]) > 0) {
        FormatTextField(lengths[used], kFooterWidth, text.fieldBuffers[2 + used], lines[used], true);
        ++used;
    }

    PayloadText payload(text);
    payload.Add("1;0;").Number(used).Add(";0;0;1$e   \r");
    for (int i = 0; i < used; ++i) payload.Add(text.fieldBuffers[2 + i]);
    payload.Add(tail);
    if (payload.Result()) return payload.Result();

    if (const ResultCode sent = ResultOf(RunCommand(driver, Command{text.commandText}))) return sent;
    driver.receipt.Closed();
    return 0;
}

}  // namespace tarvik
