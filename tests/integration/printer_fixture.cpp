/*
 * Runs a pseudo-terminal or TCP printer emulator for each integration test and points the driver's
 * settings at it through files in a temporary directory. SetUp makes that directory, starts a
 * model-0 printer and writes the port setting; tests then call StartPrinter for another family,
 * Load a deliverable and drive faults through Control lines. TearDown unloads the driver before
 * stopping the printer and removes the directory.
 */
#include "tests/integration/printer_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emulator/fiscal_model_backend.h"

namespace tarvik::integration {

// The fault is set before loading, so the very first call meets a silent printer.
void PrinterTest::ExpectASilentPrinterGivesFive() {
    using std::chrono::milliseconds;
    Fault("silent all");
    Load();
    uint32_t word = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver_->GetStatus(&word), 5);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(word, 0x04520100u);
    // Each attempt is a 2004 ms read plus a 200 ms pause, 2204 ms; five give 11020 ms, with 100 ms
    // of slack below and 3000 above.
    EXPECT_GE(elapsed, milliseconds(5 * 2204 - 100));
    EXPECT_LT(elapsed, milliseconds(5 * 2204 + 3000));
    EXPECT_EQ(printer_->Observed().dleCount, 1);
}

void PrinterTest::SetUp() {
    // mkdtemp replaces the XXXXXX in place, so the array itself becomes the directory's path.
    char pattern[] = "/tmp/tarvik-it-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    StartPrinter(0);
    setenv("TARVIK_USER_REG", (dir_ + "/user.reg").c_str(), 1);
    setenv("TARVIK_MACHINE_REG", (dir_ + "/machine.reg").c_str(), 1);
    setenv("TARVIK_TRACE", (dir_ + "/trace.log").c_str(), 1);
    SetPort(overTcp_ ? printer_->DevicePath() : LinkPath());
}

void PrinterTest::StartPrinter(int modelCode) {
    if (printer_) printer_->Stop();
    emu::FrontEndOptions options;
    if (overTcp_) options.listenAddress = listenAt_;
    else options.linkPath = LinkPath();
    emu::ModelOptions model;
    model.modelCode = modelCode;
    printer_ = std::make_unique<emu::PtyFrontEnd>(std::make_unique<emu::FiscalModelBackend>(model), options);
    std::string error;
    ASSERT_TRUE(printer_->Start(&error)) << error;
    if (overTcp_) listenAt_ = printer_->DevicePath().substr(std::strlen("tcp://"));
}

void PrinterTest::TearDown() {
    driver_.reset();  // the unload step lets the port go before the printer stops
    if (printer_) printer_->Stop();
    unsetenv("TARVIK_USER_REG");
    unsetenv("TARVIK_MACHINE_REG");
    unsetenv("TARVIK_TRACE");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

DriverLibrary& PrinterTest::Load(const Deliverable& deliverable) {
    driver_ = std::make_unique<DriverLibrary>(deliverable);
    EXPECT_TRUE(driver_->Loaded()) << driver_->Error();
    return *driver_;
}

// The whole file is rewritten each call, holding only this one value.
void PrinterTest::SetPort(const std::string& port) {
    std::ofstream(dir_ + "/user.reg") << "Windows Registry Editor Version 5.00\n\n"
                                      << "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n"
                                      << "\"Port\"=\"" << port << "\"\n";
}

void PrinterTest::Fault(const std::string& line) {
    std::string message;
    ASSERT_TRUE(printer_->Control(line, &message)) << line << ": " << message;
}

void PrinterTest::AwaitDevice(bool present) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop runs until the device path is non-empty exactly when present is true, failing the
    // test after five seconds.
    while (printer_->DevicePath().empty() == present) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the printer's line did not change";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Empty when no trace file was written.
std::vector<std::string> PrinterTest::TraceLines() const {
    std::ifstream in(dir_ + "/trace.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tarvik::integration
