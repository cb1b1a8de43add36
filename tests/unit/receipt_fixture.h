// A driver on the fake platform whose printer has already been brought to readiness, so that a
// test sees only the exchanges of the call it makes.
#pragma once

#include <cstring>
#include <string>

#include "core/readiness.h"
#include "driver_fixture.h"

namespace tarvik::testing {

// A text argument as the host passes it: a length and a pointer.
struct Text {
    int Length;
    const char* Data;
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
        os.TraceLines.clear();
    }
    ReceiptState& Receipt() { return D().Receipt; }
};

}  // namespace tarvik::testing
