// The virtual printer on a pseudo-terminal, settings hives that point the driver's Port at it and
// a trace file, all in a temporary folder that lives for one test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/pty_front_end.h"
#include "tests/integration/driver_library.h"

namespace tarvik::integration {

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the printer afresh as the family behind a model code (tarvik-printer --model); the
    // fixture starts it as family 0. The link stays where it was.
    void StartPrinter(int modelCode);
    // Loads a deliverable; the test fails at once if it cannot be loaded.
    DriverLibrary& Load(const Deliverable& deliverable = Quenda());
    // Points the per-user Port setting at a device (the printer's link by default).
    void SetPort(const std::string& port);
    void Fault(const std::string& line);
    // The printer's thread carries a hang-up out on its own time: wait until the device is gone
    // (present false) or there again with the link pointing at it.
    void AwaitDevice(bool present);
    std::vector<std::string> TraceLines() const;
    // Loads Quenda against a printer that answers nothing: a status reading gives 5 after five read
    // attempts of 2004 ms and five pauses of 200 ms, with the DLE sent once. Waits that out for real.
    void ExpectASilentPrinterGivesFive();
    std::string LinkPath() const { return dir_ + "/printer"; }

    std::unique_ptr<emu::PtyFrontEnd> printer_;
    std::unique_ptr<DriverLibrary> driver_;
    // Set in a fixture's constructor: the printer listens on a TCP port of loopback instead of a
    // pseudo-terminal (on the same port when started again), and Port is its tcp:// address.
    bool overTcp_ = false;

private:
    std::string dir_;
    std::string listenAt_ = "127.0.0.1:0";
};

}  // namespace tarvik::integration
