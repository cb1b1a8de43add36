#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "services/display_clock_drawer.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DrawerTest : public DriverTest {};

TEST_F(DrawerTest, OpensWithoutLookingAtTheReceipt) {
    D().Receipt.LineCounter = 7;  // a sale in progress
    EXPECT_EQ(OpenDrawer(D()), 0);
    EXPECT_THAT(os.Printer.Events, ElementsAre("DLE", "F:1#e88", "ENQ", "F:1$d8E", "DLE", "ENQ", "F:0#s", "ENQ"));
    EXPECT_EQ(D().Receipt.LineCounter, 7);
    EXPECT_EQ(os.TraceLines.front(), "FP_OPENDRAWER");
    EXPECT_THAT(os.Sleeps, IsEmpty());
}

TEST_F(DrawerTest, FailuresEndTheCall) {
    os.Printer.DleAnswer = 0x00;
    EXPECT_EQ(OpenDrawer(D()), 5);
    EXPECT_EQ(D().Link.StartSent, 0);
    os.Printer.DleAnswer = 0x74;
    os.Printer.ErrorNumber = 9;
    EXPECT_EQ(OpenDrawer(D()), 5);
    os.Printer.ErrorNumber = 0;
    os.Port.WriteFails = true;
    ClearLine();
    EXPECT_EQ(OpenDrawer(D()), 5);
    EXPECT_THAT(os.Printer.Events, IsEmpty());
}

}  // namespace
}  // namespace tarvik::testing
