// The soak through the real libraries on a pseudo-terminal, with the faults that cost little real
// time (no silence and no cut reply: the driver would wait out its time-outs in real seconds).
// Seeded; after every fault the port is released and the status read again, and it must be
// complete.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

constexpr int kCalls = 400;
constexpr uint32_t kIncomplete = 0x100;
constexpr uint32_t kNotReady = 0x200;
constexpr uint32_t kDleBit0 = 0x400;
constexpr uint32_t kDleBit1 = 0x800;

const char* const kCheapFaults[] = {
    "garbage 41 1b 50", "dle-answer 3f", "enq-answer 60", "error 16 next 2", "error 999 next 1",
    "error 16 family #e", "busy on", "paper-out on", "mechanism on", "hangup on",
};

class PtySoak : public PrinterTest, public ::testing::WithParamInterface<const Deliverable*> {};

TEST_P(PtySoak, EveryFaultEndsAndTheStatusReadsCompleteAgain) {
    DriverLibrary& lib = Load(*GetParam());
    std::mt19937 random(20261212);
    int faults = 0;
    for (int call = 0; call < kCalls; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const bool fault = random() % 8 == 0;
        std::string line;
        if (fault) {
            line = kCheapFaults[random() % std::size(kCheapFaults)];
            ++faults;
            ASSERT_NO_FATAL_FAILURE(Fault(line));
            if (line == "hangup on") {
                ASSERT_NO_FATAL_FAILURE(AwaitDevice(false));
            }
        }
        uint32_t word = 0;
        const int result = lib.GetStatus(&word);
        ASSERT_GE(result, 0);
        ASSERT_LE(result, 255);
        const bool statusBitsOnly = line == "busy on" || line == "paper-out on" || line == "mechanism on";
        if (fault && statusBitsOnly && GetParam()->ModelCode != 1 && result == 0 && !(word & kIncomplete)) {
            // A complete reading shows the printer's DLE bits as the printer has them.
            EXPECT_EQ(bool(word & kNotReady), line == "busy on") << word;
            EXPECT_EQ(bool(word & kDleBit1), line == "paper-out on") << word;
            EXPECT_EQ(bool(word & kDleBit0), line == "mechanism on") << word;
        }
        if (!fault) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(word & kIncomplete, 0u) << word;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(Fault("clear"));
        if (line == "hangup on") {
            ASSERT_NO_FATAL_FAILURE(Fault("hangup off"));
            ASSERT_NO_FATAL_FAILURE(AwaitDevice(true));
        }
        ASSERT_EQ(lib.ReleasePort(), 0);
        word = 0;
        // A refused command's error number stays the printer's last error until the next command
        // (the start command after the opening) clears it.
        const int again = lib.GetStatus(&word);
        EXPECT_EQ(again, 0) << "after " << line;
        EXPECT_EQ(word & kIncomplete, 0u) << "after " << line << ": " << word;
    }
    EXPECT_GT(faults, kCalls / 16);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, PtySoak, ::testing::Values(&Quenda(), &Marbel(), &Ostryk()),
                         [](const auto& info) { return std::string(info.param->Name); });

}  // namespace
}  // namespace tarvik::integration
