// Without a usable Port the library answers as before, and its trace says which file was looked in
// and what it lacks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

// One broken per-user settings file: the case name used in the test's name, the file's text and
// the trace's expected wording.
struct BrokenSettings {
    const char* name;
    const char* contents;  // null: no file at all
    const char* cause;     // what the trace line says after the file's name
};

// Every case leaves the library without a Port.
const BrokenSettings kBroken[] = {
    {"NoFile", nullptr, " does not exist"},
    {"NoHeaderLine", "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n\"Port\"=\"/dev/ttyS0\"\n",
     " does not start with the line \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\""},
    {"NoPort", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n\"Flow\"=\"RTS/CTS\"\n",
     " has no \"Port\" under [HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]"},
    {"EmptyPort", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n\"Port\"=\"\"\n",
     " holds \"Port\" under [HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik] empty or not as a string"},
};

class SettingsTraceTest : public PrinterTest, public ::testing::WithParamInterface<BrokenSettings> {};

// With the per-user file replaced by the case's, a status reading gives 9, and the trace names
// both settings files with what each lacks.
TEST_P(SettingsTraceTest, TheTraceNamesTheFileAndWhatItLacks) {
    const std::string user = std::getenv("TARVIK_USER_REG");
    const std::string machine = std::getenv("TARVIK_MACHINE_REG");
    // Removed first so that "NoFile" finds no file, and no other case is left with the fixture's
    // own contents.
    std::remove(user.c_str());
    // The temporary stream is flushed and closed at the end of this statement, before the library
    // loads.
    if (GetParam().contents) std::ofstream(user) << GetParam().contents;
    Load();
    uint32_t word = 0;
    EXPECT_EQ(driver_->GetStatus(&word), 9);
    const auto lines = TraceLines();
    auto has = [&](const std::string& wanted) {
        for (const auto& line : lines) {
            if (line.find(wanted) != std::string::npos) return true;
        }
        return false;
    };
    // The expected line for "NoFile", for example, is "no port: settings file " + user + " does
    // not exist".
    EXPECT_TRUE(has("no port: settings file " + user + GetParam().cause)) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("no port: settings file " + machine + " does not exist")) << ::testing::PrintToString(lines);
}

// Each instance is named by its case, e.g.
// Files/SettingsTraceTest.TheTraceNamesTheFileAndWhatItLacks/NoPort.
INSTANTIATE_TEST_SUITE_P(Files, SettingsTraceTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

using UseCuTest = PrinterTest;

// UseCU "0" in the machine-wide file sets the per-user Port aside, so no port is found even with a
// per-user file in place.
TEST_F(UseCuTest, APerUserPortSetAsideIsSaidSo) {
    std::ofstream(std::getenv("TARVIK_MACHINE_REG"))
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvan\\Tarvik]\n\"UseCU\"=\"0\"\n";
    Load();
    uint32_t word = 0;
    EXPECT_EQ(driver_->GetStatus(&word), 9);
    bool said = false;
    for (const auto& line : TraceLines()) {
        // A single matching line is enough; said stays true after it.
        said = said || line.find("no port: the per-user \"Port\" is not used") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

}  // namespace
}  // namespace tarvik::integration
