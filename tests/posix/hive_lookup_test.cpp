/*
 * Tests how PosixPlatform reads registry-style values from a per-user and a per-machine settings
 * file, which the fixture points at a temporary directory through TARVIK_USER_REG and
 * TARVIK_MACHINE_REG. Export builds a small version-5 export with one Port string, and Port reads
 * it back through QueryRegistryValue. The cases cover keeping each hive to its own root, buffer
 * capacity, missing files, re-reading after an edit, the default file paths, and the text
 * MissingValueCause gives.
 */
#include "platform/posix/hive_files.h"
#include "platform/posix/posix_platform.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace tarvik::posix {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// The key relative to its hive; Export prepends the root name, so the same key serves both hives.
const char kKey[] = "Software\\Korvan\\Tarvik";

// Lines end in CRLF; joining two exports gives one file with two sections under different roots.
std::string Export(const std::string& root, const std::string& port) {
    return "Windows Registry Editor Version 5.00\r\n\r\n[" + root + "\\Software\\Korvan\\Tarvik]\r\n\"Port\"=\"" + port +
           "\"\r\n";
}

class HiveLookupTest : public testing::Test {
protected:
    // The port name a hive holds, or "(none)".
    std::string Port(Hive hive) {
        uint8_t data[1024];
        // In and out: the buffer's capacity going in, the bytes written coming out.
        uint32_t size = sizeof data;
        uint32_t type = 0;
        if (!platform_.QueryRegistryValue(hive, kKey, "Port", &type, data, &size)) return "(none)";
        EXPECT_EQ(type, 1u);
        EXPECT_GT(size, 0u);
        EXPECT_EQ(data[size - 1], 0) << "string data keeps its terminating zero";
        // Drops the terminating zero, so a size of 5 yields "COM1".
        return std::string(reinterpret_cast<char*>(data), size - 1);
    }

    TempDir dir_;
    // Members are built in declaration order, so dir_ exists before these paths are taken, and the
    // variables are restored before the directory goes.
    ScopedEnv user_{"TARVIK_USER_REG", dir_.File("user.reg")};
    ScopedEnv machine_{"TARVIK_MACHINE_REG", dir_.File("machine.reg")};
    PosixPlatform platform_;
};

TEST_F(HiveLookupTest, EachHiveReadsItsOwnFileUnderItsOwnRoot) {
    // The per-user file also holds a per-machine key: that one must not count anywhere.
    WriteFile(dir_.File("user.reg"), Export("HKEY_CURRENT_USER", "COM1") + Export("HKEY_LOCAL_MACHINE", "COM9"));
    EXPECT_EQ(Port(Hive::CurrentUser), "COM1");
    EXPECT_EQ(Port(Hive::LocalMachine), "(none)");

    WriteFile(dir_.File("machine.reg"), Export("HKEY_LOCAL_MACHINE", "COM2") + Export("HKEY_CURRENT_USER", "COM8"));
    EXPECT_EQ(Port(Hive::LocalMachine), "COM2");
    // Still COM1: the machine file's per-user section does not override the user file.
    EXPECT_EQ(Port(Hive::CurrentUser), "COM1");
}

TEST_F(HiveLookupTest, DataMustFitTheCapacity) {
    WriteFile(dir_.File("user.reg"), Export("HKEY_CURRENT_USER", "COM1"));
    uint8_t data[8] = {};
    uint32_t type = 0;
    // Capacity 4 is refused, while 5 succeeds and reports 5, counting the zero.
    uint32_t size = 4;  // "COM1" without room for its zero
    EXPECT_FALSE(platform_.QueryRegistryValue(Hive::CurrentUser, kKey, "Port", &type, data, &size));
    size = 5;
    ASSERT_TRUE(platform_.QueryRegistryValue(Hive::CurrentUser, kKey, "Port", &type, data, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("COM1", 5));
}

TEST_F(HiveLookupTest, MissingOrUnreadableFileIsAnEmptyHive) {
    EXPECT_EQ(Port(Hive::CurrentUser), "(none)");
    ::mkdir(dir_.File("user.reg").c_str(), 0700);  // a directory where the file should be
    EXPECT_EQ(Port(Hive::CurrentUser), "(none)");
}

TEST_F(HiveLookupTest, AnEditTakesEffectAtTheNextLookup) {
    WriteFile(dir_.File("machine.reg"), Export("HKEY_LOCAL_MACHINE", "COM1"));
    EXPECT_EQ(Port(Hive::LocalMachine), "COM1");
    WriteFile(dir_.File("machine.reg"), Export("HKEY_LOCAL_MACHINE", "/dev/ttyUSB0"));
    EXPECT_EQ(Port(Hive::LocalMachine), "/dev/ttyUSB0");
}

TEST_F(HiveLookupTest, DefaultFilesFollowXdgConfigHomeThenHome) {
    user_.Set(std::nullopt);
    // An empty variable, like an unset one, falls back to the default path.
    machine_.Set("");
    EXPECT_EQ(HiveFilePath(Hive::LocalMachine), "/etc/tarvik/machine.reg");

    ::mkdir(dir_.File("xdg").c_str(), 0700);
    ::mkdir(dir_.File("xdg/tarvik").c_str(), 0700);
    WriteFile(dir_.File("xdg/tarvik/user.reg"), Export("HKEY_CURRENT_USER", "COM3"));
    ::mkdir(dir_.File("home").c_str(), 0700);
    ::mkdir(dir_.File("home/.config").c_str(), 0700);
    ::mkdir(dir_.File("home/.config/tarvik").c_str(), 0700);
    WriteFile(dir_.File("home/.config/tarvik/user.reg"), Export("HKEY_CURRENT_USER", "COM4"));

    ScopedEnv home("HOME", dir_.File("home"));
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.File("xdg"));
    // XDG_CONFIG_HOME wins while set, then HOME/.config, then no file at all.
    EXPECT_EQ(Port(Hive::CurrentUser), "COM3");
    xdg.Set(std::nullopt);
    EXPECT_EQ(Port(Hive::CurrentUser), "COM4");
    home.Set(std::nullopt);
    EXPECT_EQ(Port(Hive::CurrentUser), "(none)");
}

TEST_F(HiveLookupTest, MissingValueCauseNamesTheFileAndWhatItLacks) {
    const std::string user = dir_.File("user.reg");
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]";
    const struct {
        const char* contents;  // null: a folder in the file's place
        std::string cause;
    } rows[] = {
        {nullptr, " is not a regular file"},
        {"", " does not start with the line \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\""},
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Korvan\\Tarvik]\r\n\"Port\"=\"COM1\"\r\n",
         " has no \"Port\" under " + key},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\r\n\"Port\"=dword:00000001\r\n",
         " holds \"Port\" under " + key + " empty or not as a string"},
    };
    for (const auto& row : rows) {
        // Clears whatever the previous row left, file or directory, before writing this row's.
        std::filesystem::remove_all(user);
        if (row.contents) WriteFile(user, row.contents);
        else ::mkdir(user.c_str(), 0700);
        // Every cause names the file after the words "settings file".
        EXPECT_EQ(MissingValueCause(Hive::CurrentUser, kKey, "Port"), "settings file " + user + row.cause);
    }
    // With the override and both variables unset, no file can be named, so the cause names the two
    // variables instead.
    user_.Set(std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(MissingValueCause(Hive::CurrentUser, kKey, "Port"),
              "no per-user settings file: neither XDG_CONFIG_HOME nor HOME is set");
}

}  // namespace
}  // namespace tarvik::posix
