/*
 * Tests settings lookup on FakePlatform's in-memory hives, through three calls. ReadSetting picks
 * between the current-user and local-machine value by the machine hive's UseCU; ReadRegistryString
 * turns one raw value into text by its type and size; LoadPortSettings fills a SerialLink's
 * portName and then keeps it until ForgetSettings or a port release. Every value found writes one
 * trace line of the form "name: X=>value". Table-driven cases build a fresh FakePlatform each, so
 * no hive carries values between cases. A missing setting shows up as an Exception from
 * ReadSetting and as 9 from a load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/exception.h"
#include "core/readiness.h"
#include "core/settings_store.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Registry path passed to every lookup here. SetString and SetValue must use the same path, or the
// value is not found.
constexpr const char* kKey = "Software\\Korvan\\Tarvik";

class SettingsTest : public ::testing::Test {
protected:
    // The fallback is returned when neither hive has the value. With the default empty fallback, a
    // missing value throws instead (see DefaultsAndMissingValues).
    std::string Setting(const char* name, const char* fallback = "") {
        return ReadSetting(os_, name, fallback, kKey);
    }
    ResultCode Load() { return LoadPortSettings(os_, link_); }

    FakePlatform os_;
    SerialLink link_{os_, 0};
};

TEST_F(SettingsTest, UseCuDecidesWhichHiveComesFirst) {
    struct Case {
        const char* useCu;  // null: absent
        const char* user;
        const char* machine;
        const char* expected;  // null: Exception
    };
    // UseCU is only honoured when it is exactly "0". Empty, absent or "1" put the user first,
    // while " 1" with its leading space counts as not "1" and gives COM2. An empty user value
    // falls through to the machine hive. With UseCU "0", the user's COM1 is not used in place of a
    // missing machine value.
    const Case cases[] = {
        {nullptr, "COM1", "COM2", "COM1"},
        {"", "COM1", "COM2", "COM1"},
        {"1", "COM1", "COM2", "COM1"},
        {"1", "", "COM2", "COM2"},
        {"0", "COM1", "COM2", "COM2"},
        {"0", "COM1", nullptr, nullptr},
        {" 1", "COM1", "COM2", "COM2"},
        {nullptr, nullptr, "COM3", "COM3"},
        {nullptr, "", "", nullptr},
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        if (c.useCu) fresh.SetString(Hive::LocalMachine, kKey, "UseCU", c.useCu);
        if (c.user) fresh.SetString(Hive::CurrentUser, kKey, "Port", c.user);
        if (c.machine) fresh.SetString(Hive::LocalMachine, kKey, "Port", c.machine);
        const std::string label = std::string("UseCU=") + (c.useCu ? c.useCu : "(none)");
        if (c.expected) {
            EXPECT_EQ(ReadSetting(fresh, "Port", "", kKey), c.expected) << label;
        } else {
            EXPECT_THROW(ReadSetting(fresh, "Port", "", kKey), Exception) << label;
        }
    }
}

// Only the machine hive's UseCU counts, so the user's "0" leaves the user value first.
TEST_F(SettingsTest, UseCuIsNeverReadFromTheUserHive) {
    os_.SetString(Hive::CurrentUser, kKey, "UseCU", "0");
    os_.SetString(Hive::CurrentUser, kKey, "Port", "COM1");
    os_.SetString(Hive::LocalMachine, kKey, "Port", "COM2");
    EXPECT_EQ(Setting("Port"), "COM1");
}

TEST_F(SettingsTest, EveryValueFoundWritesOneTraceLine) {
    os_.SetString(Hive::CurrentUser, kKey, "Port", "COM1");
    EXPECT_EQ(Setting("Port"), "COM1");
    EXPECT_THAT(os_.traceLines, ElementsAre("name: Port=>COM1"));

    os_.traceLines.clear();
    os_.SetString(Hive::LocalMachine, kKey, "UseCU", "0");
    os_.SetString(Hive::LocalMachine, kKey, "Port", "COM2");
    EXPECT_EQ(Setting("Port"), "COM2");
    // Order of the trace: UseCU first, then the user value, which is read even when it is passed
    // over, then the machine value.
    EXPECT_THAT(os_.traceLines, ElementsAre("name: UseCU=>0", "name: Port=>COM1", "name: Port=>COM2"));
}

TEST_F(SettingsTest, ValueTypesAndSizes) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> data;
        const char* expected;
    };
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // A value without a trailing zero ends at its reported size. Dword and binary values give
    // empty text. Strings of up to 1024 bytes are kept; 1025 bytes give empty text rather than a
    // shortened one.
    const Case cases[] = {
        {reg_type::Sz, bytes(std::string("COM4\0", 5)), "COM4"},
        {reg_type::ExpandSz, bytes(std::string("%PORT%\0", 7)), "%PORT%"},  // not expanded
        {reg_type::MultiSz, bytes(std::string("COM2\0COM3\0\0", 11)), "COM2"},
        {reg_type::Sz, bytes("COM5"), "COM5"},                 // no zero byte: the reported size ends it
        {reg_type::Dword, {1, 0, 0, 0}, ""},
        {reg_type::Binary, bytes(std::string("COM1\0", 5)), ""},
        {reg_type::Sz, bytes(std::string(1024, 'A')), nullptr},  // 1024 bytes fit
        {reg_type::Sz, bytes(std::string(1025, 'A')), ""},       // one more does not
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        fresh.SetValue(Hive::CurrentUser, kKey, "Port", c.type, c.data);
        const std::string text = ReadRegistryString(fresh, Hive::CurrentUser, "Port", kKey);
        EXPECT_EQ(text, c.expected ? std::string(c.expected) : std::string(1024, 'A')) << "type " << c.type;
        // Empty results write no trace line, so a value that is rejected looks just like one that
        // is absent.
        EXPECT_EQ(fresh.traceLines.size(), text.empty() ? 0u : 1u);
    }
}

TEST_F(SettingsTest, DefaultsAndMissingValues) {
    // A default that is used is not traced; only values found in a hive are.
    EXPECT_EQ(Setting("Flow", "XON/XOFF"), "XON/XOFF");
    EXPECT_THAT(os_.traceLines, IsEmpty());
    EXPECT_THROW(Setting("Port"), Exception);
}

TEST_F(SettingsTest, PortSettingsAreLoadedOncePerInitialisation) {
    os_.SetString(Hive::CurrentUser, kKey, "Port", "\\\\.\\COM10");
    os_.SetString(Hive::CurrentUser, kKey, "Flow", "Hardware");
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "\\\\.\\COM10");  // used in full, never cut to another port
    EXPECT_THAT(os_.traceLines, Contains("name: Flow=>Hardware"));  // read, though it changes nothing
    EXPECT_EQ(link_.settingsLoaded, 1);
    os_.SetString(Hive::CurrentUser, kKey, "Port", "COM2");
    os_.traceLines.clear();
    // The second load keeps the cached name and reads nothing, so COM2 and the trace stay unseen.
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "\\\\.\\COM10");
    EXPECT_THAT(os_.traceLines, IsEmpty());
}

TEST_F(SettingsTest, PortNamesUpTo255CharactersAreUsed) {
    // 5 + 250 = 255 characters, the longest accepted. One more gives 9, an empty name and
    // settingsLoaded still 0.
    const std::string longest = "/dev/" + std::string(250, 'p');
    os_.SetString(Hive::CurrentUser, kKey, "Port", longest);
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, longest);
    link_.ForgetSettings();
    os_.SetString(Hive::CurrentUser, kKey, "Port", longest + "p");
    EXPECT_EQ(Load(), 9);
    EXPECT_EQ(link_.portName, "");
    EXPECT_EQ(link_.settingsLoaded, 0);
}

TEST_F(SettingsTest, AFailedLoadIsRetriedAtTheNextReadinessCheck) {
    Driver driver(os_, IdentityFor(0));
    // With no Port set, the check stops at loading: 9, and no open is tried. The failure is not
    // cached, so the next check loads again.
    EXPECT_EQ(EnsureReady(driver), 9);
    EXPECT_EQ(os_.opens, 0);
    os_.SetPort("COM1");
    EXPECT_EQ(EnsureReady(driver), 0);
    EXPECT_EQ(os_.opens, 1);
}

TEST_F(SettingsTest, ANewPortTakesEffectAfterRelease) {
    os_.existingPorts = {"COM1", "COM2"};
    os_.SetPort("COM1");
    Driver driver(os_, IdentityFor(0));
    ASSERT_EQ(EnsureReady(driver), 0);
    // The new value is ignored while the port is held. ReleasePort clears settingsLoaded, so the
    // check after it picks up COM2.
    os_.SetPort("COM2");
    ASSERT_EQ(EnsureReady(driver), 0);
    EXPECT_EQ(driver.Link().portName, "COM1");
    driver.ReleasePort();
    ASSERT_EQ(EnsureReady(driver), 0);
    EXPECT_EQ(driver.Link().portName, "COM2");
}

}  // namespace
}  // namespace tarvik::testing
