// A driver on the fake platform whose printer has already been brought to readiness, so that a
// test sees only the exchanges of the call it makes.
#pragma once

#include <cstring>
#include <string>

#include "core/readiness.h"
#include "receipt/opening.h"
#include "receipt/sale_line.h"
#include "driver_fixture.h"

namespace tarvik::testing {

// A text argument as the host passes it: a length and a pointer.
struct Text {
    int length;
    const char* data;
};
inline Text T(const char* text) { return {text ? static_cast<int>(std::strlen(text)) : 0, text}; }
constexpr Text kAbsent{0, nullptr};

// The DLE and ENQ exchanges and the error query with which the printer confirms a command.
#define CONFIRMED "DLE", "ENQ", "F:0#s", "ENQ"

class ReceiptTest : public DriverTest {
protected:
    void Ready(int32_t modelCode = 0) {
        MakeDriver(modelCode);
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
        os_.traceLines.clear();
    }
    ReceiptState& Receipt() { return D().receipt; }

    // A fresh driver whose receipt record stands at `counter`, reached through calls: -1 is no
    // receipt, 1 to 256 a receipt opened and holding counter - 1 accepted sale lines. No call
    // leaves any other counter; such a one is set directly, to show the guard against it.
    void ReceiptAt(int32_t counter, int32_t modelCode = 0) {
        Ready(modelCode);
        if (counter >= 1 && counter <= ReceiptState::kMaxLines + 1) {
            OpenWithLines(counter - 1);
        } else if (counter != -1) {
            Receipt().lineCounter = counter;
        }
    }

    // Opens a receipt and adds `lines` sale lines, the printer accepting each and showing a
    // receipt in progress; the exchanges and traces are then cleared.
    void OpenWithLines(int lines) {
        os_.printer.enqAnswers = {0x64};  // the status reading before the opening
        os_.printer.enqAnswer = 0x66;     // carried out, a receipt in progress
        ASSERT_EQ(OpenReceipt(D(), 0, nullptr, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(os_.printer.enqAnswers.empty());
        for (int n = 1; n <= lines; ++n) {
            ASSERT_EQ(AddToReceipt(D(), 1, "X", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 0) << "line " << n;
        }
        ASSERT_EQ(Receipt().lineCounter, lines + 1);
        ClearLine();
        os_.traceLines.clear();
    }
};

}  // namespace tarvik::testing
