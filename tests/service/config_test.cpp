// The command line's printer and listen options and the configuration file's checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config.h"
#include "ops_config.h"

namespace tarvik::service {
namespace {

// Each row gives an option text, whether ParsePrinterOption accepts it and, when it does, the id,
// model number and port it must yield. By these rows quenda is model 0, ostryk 1 and marbel 5, a
// bare digit 4 is taken as the number, 6 is refused, and a value of just "auto" gives model 0 with
// the port "auto".
TEST(PrinterOption, IdModelAndPort) {
    // Refused rows carry empty strings and 0 that are never compared, because the loop skips their
    // fields.
    struct Row {
        const char* text;
        bool ok;
        const char* id;
        int model;
        const char* port;
    };
    const Row rows[] = {
        {"till1=quenda:/dev/ttyUSB0", true, "till1", 0, "/dev/ttyUSB0"},
        {"b=marbel:COM3", true, "b", 5, "COM3"},
        {"c=ostryk:/dev/ttyS0", true, "c", 1, "/dev/ttyS0"},
        {"d=4:/dev/x:y", true, "d", 4, "/dev/x:y"},  // the port keeps its own colons
        {"e=6:/dev/x", false, "", 0, ""},
        {"f=quenda:", false, "", 0, ""},
        {"=quenda:/dev/x", false, "", 0, ""},
        {"g h=quenda:/dev/x", false, "", 0, ""},
        {"quenda:/dev/x", false, "", 0, ""},
        {"till2=auto", true, "till2", 0, "auto"},  // the printer detect finds
        {"till3=marbel:auto", true, "till3", 5, "auto"},
        {"=auto", false, "", 0, ""},
    };
    for (const Row& row : rows) {
        PrinterConfig printer;
        std::string error;
        // ASSERT stops the test at the first row whose verdict differs, and the message names that
        // row's text and the parser's error.
        ASSERT_EQ(ParsePrinterOption(row.text, &printer, &error), row.ok) << row.text << ": " << error;
        // For a refused row only the verdict is checked; what the parser left in printer is not.
        if (!row.ok) continue;
        EXPECT_EQ(printer.id, row.id);
        EXPECT_EQ(printer.model, row.model);
        EXPECT_EQ(printer.port, row.port);
    }
}

TEST(Listen, HostAndPort) {
    std::string host = "127.0.0.1", error;
    int port = 0;
    // The brackets around an IPv6 host are stripped, so "[::1]:9000" gives host "::1" and port
    // 9000.
    ASSERT_TRUE(ParseListen("[::1]:9000", &host, &port, &error));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 9000);
    // A bare number sets only the port; the host is still the "::1" the previous call wrote.
    ASSERT_TRUE(ParseListen("8421", &host, &port, &error));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 8421);
    EXPECT_FALSE(ParseListen("127.0.0.1:http", &host, &port, &error));
    // A port must be a number, and 70000 is above 65535, the largest TCP port.
    EXPECT_FALSE(ParseListen("127.0.0.1:70000", &host, &port, &error));
}

// Each row is a document ReadConfig must refuse, and the key path its error must contain, such as
// printers[0].port for a printer without a port, or just baud for a key no printer has.
TEST(ConfigFile, RefusesWhatItDoesNotKnowAndNamesTheKey) {
    const struct {
        const char* text;
        const char* named;
    } rows[] = {
        {R"({"printer": []})", "printer"},
        {R"({"queue_limit": "10"})", "queue_limit"},
        {R"({"queue_limit": 0})", "queue_limit"},
        {R"({"printers": [{"id": "a", "model": "quenda"}]})", "printers[0].port"},
        {R"({"printers": [{"id": "a", "model": 7, "port": "/dev/x"}]})", "printers[0].model"},
        {R"({"printers": [{"id": "a", "port": "/dev/x", "baud": 9600}]})", "baud"},
        {R"({"printers": [{"id": "a", "port": "/dev/x", "display_off": "yes"}]})", "printers[0].display_off"},
    };
    for (const auto& row : rows) {
        Config config;
        std::string error;
        // Every row is well-formed JSON, so parse never throws here and only ReadConfig's verdict
        // is tested.
        EXPECT_FALSE(ReadConfig(nlohmann::json::parse(row.text), &config, &error)) << row.text;
        EXPECT_NE(error.find(row.named), std::string::npos) << error;
    }
    Config config;
    std::string error;
    // Both printers carry the id "a", yet ReadConfig accepts the document: repeated ids are caught
    // only by CheckConfig, so both steps must run on a loaded file.
    ASSERT_TRUE(ReadConfig(nlohmann::json::parse(R"({"listen": "127.0.0.1:9100", "printers": [
        {"id": "a", "model": "marbel", "port": "/dev/a"}, {"id": "a", "model": 0, "port": "/dev/b"}]})"),
                           &config, &error))
        << error;
    // The port of the listen value lands in config.port, and the model name "marbel" is read as 5.
    EXPECT_EQ(config.port, 9100);
    EXPECT_EQ(config.printers[0].model, 5);
    EXPECT_FALSE(CheckConfig(config, &error));  // the id is given twice
    EXPECT_NE(error.find("twice"), std::string::npos);
}

// The example the service's README points at is read as the service reads its file: the shop keys
// first, then the rest; a key misspelled or of the wrong type there would stop a copied file.
TEST(ConfigFile, ExampleLoadsWithEveryKey) {
    // TARVIKD_EXAMPLE_CONFIG is a path the build defines; parse with exceptions off gives a
    // discarded value for bad JSON, which the next line turns into a failure naming the file.
    std::ifstream file(TARVIKD_EXAMPLE_CONFIG, std::ios::binary);
    nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << TARVIKD_EXAMPLE_CONFIG;
    OpsConfig ops;
    Config config;
    std::string error;
    ASSERT_TRUE(TakeOpsConfig(document, &ops, &error)) << error;
    ASSERT_TRUE(ReadConfig(document, &config, &error)) << error;
    EXPECT_TRUE(CheckConfig(config, &error)) << error;
    // These counts follow the example file: four printers, one allowed origin, and non-empty TLS
    // certificate, key and token file paths, so changing the example means changing them.
    EXPECT_EQ(config.printers.size(), 4u);
    EXPECT_EQ(ops.allowOrigins.size(), 1u);
    EXPECT_FALSE(ops.tlsCert.empty());
    EXPECT_FALSE(ops.tlsKey.empty());
    EXPECT_FALSE(ops.tokenFile.empty());
}

// CheckConfig must refuse two printers whose ports reach one device. Existing paths are compared
// after symlinks, "." and ".." are resolved; a missing path matches nothing; tcp addresses match
// with any case in scheme and host and with the port read as a number, so 09100 is 9100.
TEST(CheckConfig, RefusesOneDeviceUnderTwoIds) {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/tarvikd-config-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string file = dir + "/ttyFAKE";
    // An empty file stands for a serial device that exists on disk.
    fclose(fopen(file.c_str(), "w"));
    ASSERT_EQ(symlink(file.c_str(), (dir + "/link").c_str()), 0);
    // Both a plain file and a device are reached through a symlink.
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    const struct {
        const char* first;
        std::string second;
        bool same;
    } rows[] = {
        {"/dev/null", dir + "/null", true},                  // a symlink to the device
        {"/dev/null", "/dev/../dev/null", true},
        {"/dev/null", "/dev/zero", false},
        {"", dir + "/link", true},                           // first: the plain file itself
        {"", dir + "/./ttyFAKE", true},
        {"", dir + "/missing", false},
        {"tcp://printer.local:9100", "tcp://PRINTER.local:09100", true},
        {"tcp://printer.local:9100", "TCP://printer.local:9100", true},
        {"tcp://printer.local:9100", "tcp://printer.local:9101", false},
        {"tcp://[::1]:9100", "tcp://[::1]:9100", true},
        {"tcp://10.0.0.5:9100", "tcp://10.0.0.6:9100", false},
        {"COM3", "COM3", true},                               // no such file: compared as written
        {"auto", "auto", false},                              // each takes a printer no other holds
    };
    for (const auto& row : rows) {
        Config config;
        // An empty first port means the temporary file, whose path is only known at run time.
        config.printers = {{"a", 0, *row.first ? row.first : file}, {"b", 5, row.second}};
        std::string error;
        // CheckConfig returns true when no device is shared, hence the negation.
        EXPECT_EQ(CheckConfig(config, &error), !row.same) << config.printers[0].port << " " << row.second;
        if (row.same) {
            // The error must name the first printer, quoted, and say "same device".
            EXPECT_NE(error.find("\"a\""), std::string::npos) << error;
            EXPECT_NE(error.find("same device"), std::string::npos) << error;
        }
    }
    // remove_all deletes the symlinks themselves, not what they point to, so /dev/null is left as
    // it was.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvik::service
