// The tarvik tool as a user runs it, against the virtual printer on a pseudo-terminal.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

struct ToolRun {
    int exit = -1;
    std::string out;
};

class ToolTest : public PrinterTest {
protected:
    // Runs the tool with the fixture's settings (and its trace file in the environment).
    ToolRun Tool(const std::string& arguments, const std::string& input = "") {
        std::string command = std::string(TARVIK_TOOL) + " --library-dir " + TARVIK_LIBRARY_DIR + " " + arguments;
        if (!input.empty()) {
            const std::string file = LinkPath() + ".json";
            std::ofstream(file) << input;
            command += " < " + file;
        }
        ToolRun run;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        const int status = pclose(pipe);
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Receipt cases need the receipt functions; until the library has them the case is skipped,
    // never passed.
    bool HasReceipts() {
        void* handle = dlopen(TARVIK_LIBRARY_DIR "/libquenda.so.1", RTLD_NOW | RTLD_LOCAL);
        const bool has = handle && dlsym(handle, "FP_OPENRECEIPT") && dlsym(handle, "FP_CANCELRECEIPT");
        if (handle) dlclose(handle);
        return has;
    }
};

TEST_F(ToolTest, StatusAsJsonWithTrace) {
    const ToolRun run = Tool("--json --trace status errinfo 11");
    ASSERT_EQ(run.exit, 0) << run.out;
    const auto document = nlohmann::json::parse(run.out);
    EXPECT_TRUE(document["ok"].get<bool>());
    const auto& status = document["actions"][0];
    EXPECT_EQ(status["result"], 0);
    EXPECT_EQ(status["status_hex"], "0x05520000");
    EXPECT_EQ(status["bits"][3]["name"], "fiscal_mode");
    EXPECT_EQ(status["trace"][0], "FP_GETSTATUS");
    EXPECT_EQ(document["actions"][1]["text"], "Nieprawidłowa kolejność sekwencji paragonowych");
}

TEST_F(ToolTest, PortForOneRunAndExitStatus) {
    SetPort("/nonexistent/tty");
    const ToolRun without = Tool("status");
    EXPECT_EQ(without.exit, 1) << without.out;
    EXPECT_NE(without.out.find("status: 8 Błąd połączenia z portem"), std::string::npos) << without.out;
    const ToolRun with = Tool("--port " + LinkPath() + " status");
    EXPECT_EQ(with.exit, 0) << with.out;
    EXPECT_NE(with.out.find("status: 0 ok"), std::string::npos) << with.out;
}

// A printer on the network: --port takes its tcp:// endpoint as it takes a device.
class ToolOverTcpTest : public ToolTest {
protected:
    ToolOverTcpTest() { overTcp = true; }
};

TEST_F(ToolOverTcpTest, PortNamesAPrinterOnTheNetwork) {
    SetPort("/nonexistent/tty");
    const ToolRun run = Tool("--port " + printer->DevicePath() + " status open line Chleb 2 szt 4.50 A close 9.00");
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_NE(printer->Paper().find("SUMA PLN                            9,00\n"), std::string::npos)
        << printer->Paper();
}

TEST_F(ToolTest, CommandLineThatDoesNotFitSendsNothing) {
    for (const char* arguments : {"status open 'Kawa ☕'", "status line Chleb 1", "status frobnicate",
                                  "status receipt -", "status open x display a b close 1"}) {
        const ToolRun run = Tool(arguments, "{\"items\": []}");
        EXPECT_EQ(run.exit, 2) << arguments << "\n" << run.out;
    }
    const ToolRun json = Tool("--json status frobnicate");
    EXPECT_EQ(json.exit, 2);
    const std::string document = json.out.substr(json.out.find('{'));
    EXPECT_FALSE(nlohmann::json::parse(document)["ok"].get<bool>()) << json.out;
    EXPECT_EQ(printer->FamilyCount("#s"), 0);
    EXPECT_EQ(printer->PayloadCount("1#e"), 0);
}

TEST_F(ToolTest, ReceiptFromJsonPrints) {
    if (!HasReceipts()) GTEST_SKIP() << "the library has no receipt functions yet";
    const ToolRun run = Tool("receipt -", R"({"header": ["Sklep Pod Lipą"],
        "items": [{"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
                  {"name": "Gruszki", "quantity": "1,25", "unit": "kg", "price": "6.80", "rate": "B"}],
        "footer": ["Dziękujemy"]})");
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_NE(run.out.find("close 17.50 Dziękujemy: 0 ok"), std::string::npos) << run.out;
    const std::string paper = printer->Paper();
    EXPECT_NE(paper.find("Chleb żytni"), std::string::npos) << paper;
    EXPECT_NE(paper.find("17,50"), std::string::npos) << paper;
}

TEST_F(ToolTest, FailedLineCancelsTheReceiptUnlessKeptOpen) {
    if (!HasReceipts()) GTEST_SKIP() << "the library has no receipt functions yet";
    // A value the printer does not accept for 2 x 4.50.
    const std::string lines = "open Sklep line Chleb 2 szt 4.50 A 8.00 line Mleko 1 - 3.19 A close 11.19 status";
    // The actions after the receipt still run, also after a close that fails.
    const ToolRun closeFails = Tool("open Sklep line Chleb 2 szt 4.50 A close 8.00 status");
    EXPECT_EQ(closeFails.exit, 1) << closeFails.out;
    EXPECT_NE(closeFails.out.find("cancel (after the failure): 0 ok"), std::string::npos) << closeFails.out;
    EXPECT_NE(closeFails.out.find("status: 0 ok"), std::string::npos) << closeFails.out;
    const ToolRun run = Tool(lines);
    EXPECT_EQ(run.exit, 1) << run.out;
    EXPECT_NE(run.out.find("line: skipped"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cancel (after the failure): 0 ok"), std::string::npos) << run.out;
    EXPECT_NE(printer->Paper().find("PARAGON ANULOWANY"), std::string::npos) << printer->Paper();
    EXPECT_EQ(printer->Paper().find("SUMA PLN"), std::string::npos) << "the close must not be sent";
    EXPECT_EQ(run.out.find("receipt_in_progress"), std::string::npos) << run.out;

    const ToolRun kept = Tool("--keep-open " + lines);
    EXPECT_EQ(kept.exit, 1) << kept.out;
    EXPECT_EQ(kept.out.find("cancel (after the failure)"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("receipt_in_progress"), std::string::npos) << kept.out;
}

}  // namespace
}  // namespace tarvik::integration
