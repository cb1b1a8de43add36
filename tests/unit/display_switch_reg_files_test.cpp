// Model code 4's display switch read from a real .reg file through the Linux platform: the key's
// unnamed value, written @= in the file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/driver.h"
#include "driver_fixture.h"
#include "platform/posix/posix_platform.h"
#include "services/display_clock_drawer.h"

namespace tarvik::testing {
namespace {

TEST(DisplaySwitchRegFiles, TheUnnamedValueOfTheKeyTurnsTheDisplayOff) {
    char pattern[] = "/tmp/tarvik-switch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    setenv("TARVIK_USER_REG", (dir + "/user.reg").c_str(), 1);
    setenv("TARVIK_MACHINE_REG", (dir + "/machine.reg").c_str(), 1);
    // No Port is configured: a display that is sent fails its readiness check with 9, one that is
    // switched off returns 0 before it.
    struct Case {
        const char* value;
        ResultCode result;
    };
    for (const Case c : {Case{"@=\"1\"", 0}, Case{"@=\"0\"", 9}, Case{"\"1\"=\"1\"", 9}}) {
        std::ofstream(dir + "/user.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\"
                                         << kDisplaySwitchKey << "]\n" << c.value << "\n";
        PosixPlatform os;
        Driver driver(os, IdentityFor(4));
        EXPECT_EQ(ShowDisplay(driver, 1, "A", 1, "B"), c.result) << c.value;
    }
    unsetenv("TARVIK_USER_REG");
    unsetenv("TARVIK_MACHINE_REG");
    std::remove((dir + "/user.reg").c_str());
    std::remove(dir.c_str());
}

}  // namespace
}  // namespace tarvik::testing
