// A driver on the fake platform, with the port configured and the printer answering as a healthy
// one does.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "core/driver.h"
#include "fake_platform.h"

namespace tarvik::testing {

inline DriverIdentity IdentityFor(int32_t modelCode) {
    DriverIdentity identity;
    identity.printerModel = modelCode;
    identity.description = "Sterownik testowy";
    identity.shortName = "Test";
    return identity;
}

class DriverTest : public ::testing::Test {
protected:
    DriverTest() { os_.SetPort("COM1"); }

    Driver& MakeDriver(int32_t modelCode = 0) {
        driver_ = std::make_unique<Driver>(os_, IdentityFor(modelCode));
        return *driver_;
    }
    Driver& D() {
        if (!driver_) MakeDriver();
        return *driver_;
    }
    // Forget what the printer has seen so far.
    void ClearLine() {
        os_.printer.events.clear();
        os_.printer.written.clear();
    }

    FakePlatform os_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace tarvik::testing
