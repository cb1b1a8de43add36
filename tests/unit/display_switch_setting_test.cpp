// Model code 4's display switch as the library reads it from the settings: the key's unnamed
// value, "1" exactly turning the display off, in either hive and in a real .reg file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "exports/library_state.h"
#include "fake_platform.h"
#include "platform/posix/posix_platform.h"

namespace tarvik::testing {
namespace {

// The setting is the key's unnamed value (empty name). It must equal "1" exactly, with no
// trimming, and either hive turns the display off.
TEST(DisplaySwitchSetting, OnlyTheValueOneTurnsTheDisplayOff) {
    struct Case {
        const char* what;
        Hive hive;
        const char* value;  // null: no key
        bool off;
    };
    const Case cases[] = {
        {"no key", Hive::CurrentUser, nullptr, false},
        {"1", Hive::CurrentUser, "1", true},
        {"1, per machine", Hive::LocalMachine, "1", true},
        {"0", Hive::CurrentUser, "0", false},
        {"space before", Hive::CurrentUser, " 1", false},
        {"space after", Hive::CurrentUser, "1 ", false},
        {"empty", Hive::CurrentUser, "", false},
    };
    for (const Case& c : cases) {
        FakePlatform os;
        // A null value skips SetString, so the key does not exist at all.
        if (c.value) os.SetString(c.hive, kDisplaySwitchKey, "", c.value);
        EXPECT_EQ(DisplaySwitchedOffInSettings(os), c.off) << c.what;
    }
}

TEST(DisplaySwitchSetting, TheUnnamedValueInARegFile) {
    char pattern[] = "/tmp/tarvik-switch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Both paths point into a fresh temporary directory so that the PosixPlatform reads only the
    // files written here. The machine file is never created.
    setenv("TARVIK_USER_REG", (dir + "/user.reg").c_str(), 1);
    setenv("TARVIK_MACHINE_REG", (dir + "/machine.reg").c_str(), 1);
    struct Case {
        const char* value;
        bool off;
    };
    // "@=" writes the unnamed value; a value named "1" holding "1" does not count.
    for (const Case c : {Case{"@=\"1\"", true}, Case{"@=\"0\"", false}, Case{"\"1\"=\"1\"", false}}) {
        std::ofstream(dir + "/user.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\"
                                         << kDisplaySwitchKey << "]\n" << c.value << "\n";
        // The platform is constructed after the file is rewritten, once per case.
        PosixPlatform os;
        EXPECT_EQ(DisplaySwitchedOffInSettings(os), c.off) << c.value;
    }
    unsetenv("TARVIK_USER_REG");
    unsetenv("TARVIK_MACHINE_REG");
    std::remove((dir + "/user.reg").c_str());
    std::remove(dir.c_str());
}

}  // namespace
}  // namespace tarvik::testing
