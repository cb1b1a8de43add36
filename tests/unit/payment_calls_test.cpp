// The payment and deposit-pack entry points as a host calls them: how their 32-bit arguments are
// read (low 16 bits; the pack calls' code, quantity and price length unsigned).
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exports/library_state.h"
#include "fake_platform.h"
#include "tarvik/fp.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

class PaymentCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto platform = std::make_unique<FakePlatform>();
        platform->SetPort("COM1");
        os_ = platform.get();
        LoadLibraryState(std::move(platform));
        ASSERT_NE(LoadedPrinter(), nullptr);
        uint32_t word = 0;
        ASSERT_EQ(FP_GETSTATUS(&word), 0);  // opens the port
        os_->printer.events.clear();
    }
    void TearDown() override { UnloadLibraryState(); }
    std::vector<std::string> Commands() const {
        std::vector<std::string> frames;
        for (const std::string& event : os_->printer.events) {
            if (event.rfind("F:", 0) == 0 && event != "F:0#s") frames.push_back(event.substr(2));
        }
        return frames;
    }

    FakePlatform* os_ = nullptr;
};

TEST_F(PaymentCallsTest, PackArgumentsCountByTheirLowSixteenBitsUnsigned) {
    // A price length of 0x8004 is 32772 read unsigned: the text ends at its zero byte.
    EXPECT_EQ(FP_ADDPACK(0x10007, 0x10002, 0x8004, "0.50"), 0);
    EXPECT_EQ(FP_RETURNPACK(7, 0x20002, static_cast<int>(0xFFFF0004u), "0.50"), 0);
    EXPECT_THAT(Commands(), ElementsAre("6$d0.50/7\r2\rB8", "10$d0.50/7\r2\r8F"));
}

TEST_F(PaymentCallsTest, PaymentAndCloseArgumentsCountByTheirLowSixteenBitsSigned) {
    EXPECT_EQ(FP_ADDPAYMENT(0x8000, 2, "10", 0, nullptr), 24);   // form -32768
    EXPECT_EQ(FP_ADDPAYMENT(0x10008, 2, "10", 0, nullptr), 24);  // form 8
    EXPECT_EQ(FP_ADDPAYMENT(0, 0x8002, "10", 0, nullptr), 1);    // a negative length: no amount
    EXPECT_EQ(FP_ADDPAYMENT(0x10002, 0x10002, "10", 0, nullptr), 0);
    EXPECT_EQ(FP_CLOSERECEIPTEX(0x8002, "10"), 1);
    EXPECT_EQ(FP_CLOSERECEIPTEX(0x10002, "12"), 22) << "10 paid of 12";
    EXPECT_THAT(Commands(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarvik::testing
