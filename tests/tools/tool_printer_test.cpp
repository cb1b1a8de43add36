// The tarvik tool as a user runs it, against the virtual printer on a pseudo-terminal.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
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
    ToolRun Tool(const std::string& arguments, const std::string& input = "", const std::string& runAs = "") {
        std::string command = runAs + TARVIK_TOOL + " --library-dir " + TARVIK_LIBRARY_DIR + " " + arguments;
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
    EXPECT_EQ(status["bits"].size(), 1u) << status;  // the always-set bits are left out
    EXPECT_EQ(status["bits"][0]["name"], "fiscal_mode");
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
    ToolOverTcpTest() { overTcp_ = true; }
};

TEST_F(ToolOverTcpTest, PortNamesAPrinterOnTheNetwork) {
    SetPort("/nonexistent/tty");
    const ToolRun run = Tool("--port " + printer_->DevicePath() + " status open line Chleb 2 szt 4.50 A close 9.00");
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_NE(printer_->Paper().find("SUMA PLN                            9,00\n"), std::string::npos)
        << printer_->Paper();
}

TEST_F(ToolTest, CommandLineThatDoesNotFitSendsNothing) {
    // Each refused with exit 2 and a message naming what is wrong, before the first call.
    const std::string item = R"({"name": "x", "price": 1, "rate": "A"})";
    struct Case {
        std::string arguments;
        std::string input;      // standard input, for receipt -
        std::string inMessage;
    };
    const Case cases[] = {
        {"status open 'Kawa ☕'", "", "U+2615"},
        {"status line Chleb 1", "", "line takes NAME QUANTITY UNIT PRICE RATE [VALUE]"},
        {"status frobnicate", "", "no action 'frobnicate'"},
        {"status open x display a b close 1", "", "display: between the opening and the close it would cancel"},
        {"help nosuch", "", "no action 'nosuch'"},
        {"status detect", "", "detect stands alone on the command line"},
        // Documents that are not documents, or that a plain JSON reader chokes on.
        {"status receipt /", "", "/ is a folder, not a receipt document"},
        {"status receipt /dev/zero", "", "/dev/zero is larger than 1024 KiB"},
        {"receipt -", R"({"items": [{"name": "x", "price": 1e400, "rate": "A"}]})", "the number 1e400 is too large"},
        {"receipt -", R"({"items": [{"name": "x", "price": )" + std::string(5000, '7') + R"(, "rate": "A"}]})",
         "is too large"},
        {"receipt -", R"({"items": [{"name": "x", "price": 1, "price": 999999, "rate": "A"}]})",
         "items[0]: the key \"price\" is given twice"},
        {"receipt -", R"({"items": [{"name": "Chleb\u0000Kawior", "price": 1, "rate": "A"}]})",
         "items[0].name: a text holds a zero character"},
        {"receipt -", "{\"items\": [" + item + "], \"payments\": [{\"form\": 0, \"amount\": \"0.50\"}]}",
         "close: the payments (0.50) do not cover the total 1.00"},
        // Numbers and lengths beyond what the driver takes, named as the command line names them.
        {"open x line a 1 - 1 A pay 4294967296 10 close-ex 1", "", "pay FORM: '4294967296' is outside 0 to 7"},
        {"open x line a 1 - 1 A pay 65538 10 close-ex 1", "", "pay FORM: '65538' is outside 0 to 7"},
        {"open x line a 1 - 1 A pack 65537 65537 0.50 close-ex 1", "", "pack CODE: '65537' is outside 0 to 65535"},
        {"open x line a 1 - 1 A pack -1 1 0.50 close-ex 1", "", "pack CODE: '-1' is outside 0 to 65535"},
        {"open line \"$(head -c 70000 /dev/zero | tr '\\0' x)\" 1 - 1 A close 1", "",
         "line NAME: is 70000 characters long; the driver takes at most 32767"},
        // Amounts as the driver reads them, rates as the printer takes them, dates in their form.
        {"open x line Chleb 1 - '1 234,50' A close 1", "", "line PRICE: '1 234,50' is not an amount"},
        {"open x line Chleb 1 - '4,50 zł' A close 4.50", "", "line PRICE: '4,50 zł' is not an amount"},
        {"open x line Chleb 1 - 4.50 a close 4.50", "", "line RATE: 'a': the printer takes the tax rate as a capital letter, A"},
        {"report period 2026-10-01 2026-10-31", "", "report FROM: '2026-10-01' is not a date as day/month/year, such as 31/10/2026"},
        // A receipt cannot be continued from an earlier run.
        {"line Chleb 1 - 4.50 A close 4.50", "", "cannot be continued"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.arguments, c.input);
        EXPECT_EQ(run.exit, 2) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.inMessage), std::string::npos) << c.arguments << "\n" << run.out;
    }
    EXPECT_NE(Tool("line Chleb 1 - 4.50 A").out.find("tarvik receipt -"), std::string::npos);
    const ToolRun json = Tool("--json status frobnicate");
    EXPECT_EQ(json.exit, 2);
    const std::string document = json.out.substr(json.out.find('{'));
    EXPECT_FALSE(nlohmann::json::parse(document)["ok"].get<bool>()) << json.out;
    EXPECT_EQ(printer_->FamilyCount("#s"), 0);
    EXPECT_EQ(printer_->PayloadCount("1#e"), 0);
}

TEST_F(ToolTest, VersionAndSuccessShownAsSuch) {
    const ToolRun version = Tool("--version");
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "tarvik 1.4.2.35\n");
    const ToolRun errinfo = Tool("errinfo 0 errinfo 22");
    EXPECT_EQ(errinfo.exit, 0) << errinfo.out;
    EXPECT_NE(errinfo.out.find("0: success"), std::string::npos) << errinfo.out;
    EXPECT_NE(errinfo.out.find("22: Niezgodność sumy przesłanej z komputera z wyliczona przez drukarkę (the total sent"),
              std::string::npos)
        << errinfo.out;
}

TEST_F(ToolTest, EchoedTextsCannotActOnTheTerminal) {
    if (!HasReceipts()) GTEST_SKIP() << "the library has no receipt functions yet";
    // A name that would retitle the window, clear the screen and forge a result line.
    const ToolRun run = Tool("receipt -", R"({"items": [{"name": "A\u001b]0;X\u0007\u001b[2J\n0 ok", "price": 1, "rate": "A"}]})");
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n0 ok"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("A\\x1B]0;X\\x07\\x1B[2J\\x0A0 ok"), std::string::npos) << run.out;
    // Scripts get the texts escaped in JSON, the C1 controls too (U+009B is a CSI; the printer
    // cannot print it, so the message quotes it).
    const ToolRun json = Tool("--json receipt -", R"({"items": [{"name": "A\u009b2J\u007f", "price": 1, "rate": "A"}]})");
    EXPECT_EQ(json.exit, 2) << json.out;
    EXPECT_EQ(json.out.find("\xC2\x9B"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find('\x7f'), std::string::npos) << json.out;
    EXPECT_NE(nlohmann::json::parse(json.out.substr(json.out.find('{')))["error"].get<std::string>().find("U+009B"),
              std::string::npos)
        << json.out;
    // Messages about a document quote it escaped as well.
    const ToolRun refused = Tool("receipt -", R"({"\u001b[2Jitems": []})");
    EXPECT_EQ(refused.exit, 2) << refused.out;
    EXPECT_EQ(refused.out.find('\x1b'), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("unknown key \"\\x1B[2Jitems\""), std::string::npos) << refused.out;
}

TEST_F(ToolTest, FailedCallNamesItsCause) {
    if (!HasReceipts()) GTEST_SKIP() << "the library has no receipt functions yet";
    struct Case {
        std::string fault;
        std::string arguments;
        std::vector<std::string> inOutput;
    };
    const Case cases[] = {
        // Paper out during an opening: 9, like a missing setting, but the status says why; the
        // printer holds the receipt it opened, and the tool cancels it.
        {"paper-out on", "open Sklep line Chleb 1 - 1 A close 1",
         {"open Sklep: 9 Brak możliwości wykonania operacji (the operation cannot be carried out)",
          "cause: paper out", "the printer may already have printed the header", "cancel (after the failure)"}},
        // A busy printer: 5 at once, like a silent one after seconds; the drawer command went out.
        {"busy on", "drawer",
         {"drawer: 5 Błąd operacji I/O (input/output error", "cause: the printer is busy",
          "the drawer may have opened although the call failed"}},
        // A printer whose answers make no sense is as good as silent (and fails at once, where a
        // silent one takes seconds): the status reading says so.
        {"dle-answer 00", "drawer",
         {"drawer: 5 ", "cause: the printer does not answer: check its power, the cable and the port"}},
        // The extended close refused after everything else went through.
        {"error 3 family $y", "open X line Chleb 2 szt 4.50 A pay 0 10 close-ex 9.00",
         {"close-ex 9.00: 1 ", "wrong library for this printer?"}},
    };
    for (const Case& c : cases) {
        Fault(c.fault);
        const ToolRun run = Tool(c.arguments);
        Fault("clear");
        EXPECT_EQ(run.exit, 1) << c.arguments << "\n" << run.out;
        for (const std::string& text : c.inOutput) {
            EXPECT_NE(run.out.find(text), std::string::npos) << c.fault << ": " << text << "\n" << run.out;
        }
    }
}

TEST_F(ToolTest, PortThatCannotBeOpenedIsExplained) {
    SetPort("/nonexistent/tty");
    const ToolRun missing = Tool("status");
    EXPECT_EQ(missing.exit, 1) << missing.out;
    EXPECT_NE(missing.out.find("no such device: /nonexistent/tty does not exist"), std::string::npos) << missing.out;

    // A settings file without its header line names no port for the driver (9): said, with the fix.
    std::ofstream(getenv("TARVIK_USER_REG")) << "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n\"Port\"=\"" << LinkPath()
                                             << "\"\n";
    const ToolRun unnamed = Tool("status");
    EXPECT_EQ(unnamed.exit, 1) << unnamed.out;
    EXPECT_NE(unnamed.out.find("the settings files name no port: " + std::string(getenv("TARVIK_USER_REG")) +
                               " needs the line 'Windows Registry Editor Version 5.00' first"),
              std::string::npos)
        << unnamed.out;
    EXPECT_NE(unnamed.out.find("(now: settings file " + std::string(getenv("TARVIK_USER_REG")) +
                               " does not start with the line \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\")"),
              std::string::npos)
        << unnamed.out;

    // This process holds the port as the driver does (an exclusive lock): the tool names it.
    SetPort(LinkPath());
    const int fd = open(LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ToolRun busy = Tool("status");
    close(fd);
    EXPECT_EQ(busy.exit, 1) << busy.out;
    EXPECT_NE(busy.out.find("port busy: another process holds " + LinkPath() + ": process " + std::to_string(getpid()) +
                            " ("),
              std::string::npos)
        << busy.out;

    // A user who may not open the device (as root, the tool runs as nobody, outside the tty and
    // dialout groups; the pseudo-terminal is root's, mode 620).
    if (getuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        const ToolRun denied = Tool("--port " + printer_->DevicePath() + " status", "",
                                    "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
        EXPECT_EQ(denied.exit, 1) << denied.out;
        EXPECT_NE(denied.out.find("permission denied: this user may not open " + printer_->DevicePath() +
                                  "; add the user to the dialout group"),
                  std::string::npos)
            << denied.out;
    }
}

TEST_F(ToolTest, ReceiptFromJsonPrints) {
    if (!HasReceipts()) GTEST_SKIP() << "the library has no receipt functions yet";
    const ToolRun run = Tool("receipt -", R"({"header": ["Sklep Pod Lipą"],
        "items": [{"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
                  {"name": "Gruszki", "quantity": "1,25", "unit": "kg", "price": "6.80", "rate": "B"}],
        "footer": ["Dziękujemy"]})");
    EXPECT_EQ(run.exit, 0) << run.out;
    EXPECT_NE(run.out.find("close 17.50 Dziękujemy: 0 ok"), std::string::npos) << run.out;
    const std::string paper = printer_->Paper();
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
    EXPECT_NE(printer_->Paper().find("PARAGON ANULOWANY"), std::string::npos) << printer_->Paper();
    EXPECT_EQ(printer_->Paper().find("SUMA PLN"), std::string::npos) << "the close must not be sent";
    EXPECT_EQ(run.out.find("receipt_in_progress"), std::string::npos) << run.out;

    const ToolRun kept = Tool("--keep-open " + lines);
    EXPECT_EQ(kept.exit, 1) << kept.out;
    EXPECT_EQ(kept.out.find("cancel (after the failure)"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("receipt_in_progress"), std::string::npos) << kept.out;
}

}  // namespace
}  // namespace tarvik::integration
