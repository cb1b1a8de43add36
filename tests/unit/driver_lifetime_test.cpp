#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

class DriverLifetimeTest : public DriverTest {};

TEST_F(DriverLifetimeTest, LoadAndUnloadWithoutCallsHoldNoBuffer) {
    MakeDriver();
    EXPECT_EQ(D().receipt.lineCounter, -1);
    for (const PaymentSlot& slot : D().receipt.paymentTable) EXPECT_LT(slot.formIndex, 0);
    EXPECT_STREQ(D().tillCode, "   ");
    EXPECT_EQ(os_.allocations, 0);
    driver_.reset();
    EXPECT_EQ(os_.liveBlocks, 0);
}

TEST_F(DriverLifetimeTest, UnloadWithThePortOpenRestoresAndClosesIt) {
    const LineSettings before = os_.port.current;
    ASSERT_EQ(EnsureReady(D()), 0);
    EXPECT_TRUE(os_.portOpen);
    driver_.reset();
    EXPECT_FALSE(os_.portOpen);
    EXPECT_EQ(os_.port.current.baudRate, before.baudRate);
    EXPECT_EQ(os_.liveBlocks, 0);
}

TEST_F(DriverLifetimeTest, TextBuffersAreAllocatedOnceAndKeptOverARelease) {
    ASSERT_EQ(EnsureReady(D()), 0);
    const int allocations = os_.allocations;
    char* command = D().Text().commandText;
    EXPECT_EQ(D().AllocateTextBuffers(), 0);
    EXPECT_EQ(os_.allocations, allocations);
    D().ReleasePort();
    ASSERT_EQ(EnsureReady(D()), 0);
    EXPECT_EQ(D().Text().commandText, command);
    EXPECT_EQ(os_.allocations, allocations + 2);  // only the link buffers again
}

// Whichever of the text buffers cannot be had (the readiness check makes eleven of them before it
// opens the port), nothing reaches the line, nothing stays allocated, and the next call starts
// again from the beginning and goes through.
TEST_F(DriverLifetimeTest, AFailedTextBufferAllocationKeepsNothingAndIsRetried) {
    for (int failing = 1; failing <= TextBuffers::kFieldCount + 1; ++failing) {
        FakePlatform fresh;
        fresh.SetPort("COM1");
        fresh.failAllocations = {failing};
        Driver d(fresh, IdentityFor(0));
        EXPECT_EQ(EnsureReady(d), 9) << failing;
        EXPECT_EQ(fresh.liveBlocks, 0) << failing;
        EXPECT_EQ(fresh.opens, 0) << failing;
        EXPECT_TRUE(fresh.printer.events.empty()) << failing;
        EXPECT_EQ(EnsureReady(d), 0) << failing;
        EXPECT_THAT(fresh.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ")) << failing;
    }
}

}  // namespace
}  // namespace tarvik::testing
