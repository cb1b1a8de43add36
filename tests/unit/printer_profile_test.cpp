// The profile table: each model code finds its own row, and a code the driver does not know is
// served as Quenda, as the deliverables always named themselves.
#include <gtest/gtest.h>

#include "core/driver_identity.h"
#include "core/printer_profile.h"

namespace tarvik::testing {
namespace {

TEST(PrinterProfile, EveryModelCodeFindsItsOwnRow) {
    for (int32_t code = 0; code < model::Count; ++code) EXPECT_EQ(ProfileOf(code).modelCode, code);
}

TEST(PrinterProfile, IdentityOfAModelCode) {
    struct Case {
        int32_t code;
        const char* description;
        const char* shortName;
    };
    const Case cases[] = {
        {model::Quenda, "Sterownik Ardel Quenda", "Quenda"},
        {model::Ostryk, "Sterownik Ostryk", "Ostryk"},
        {model::Marbel, "Sterownik Marbel", "Marbel"},
        {4, "Sterownik Ardel Quenda", "Quenda"},
        {-1, "Sterownik Ardel Quenda", "Quenda"},
        {6, "Sterownik Ardel Quenda", "Quenda"},
    };
    for (const Case& c : cases) {
        const DriverIdentity identity = IdentityOf(c.code);
        EXPECT_EQ(identity.printerModel, c.code);
        EXPECT_STREQ(identity.description, c.description) << c.code;
        EXPECT_STREQ(identity.shortName, c.shortName) << c.code;
        EXPECT_EQ(identity.paymentFormCount, 8) << c.code;
    }
    EXPECT_EQ(&ProfileOf(6), &ProfileOf(model::Quenda));
}

}  // namespace
}  // namespace tarvik::testing
