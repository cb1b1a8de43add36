// The virtual printer on a pseudo-terminal. It holds the master side; the driver opens the slave
// side as its serial port. One thread moves the bytes: what arrives goes through the protocol
// engine, answers go back paced like a serial line. All public calls are thread-safe, so a test
// can run the printer in-process, set faults while the driver talks to it and look at what came.
// With a listen address the line is a TCP port instead, served as a device server serves its
// serial line: one connection at a time, the printer's state kept from one to the next.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/fault_plan.h"
#include "emulator/fiscal_backend.h"
#include "emulator/journal.h"
#include "emulator/protocol_engine.h"
#include "emulator/wire_log.h"

namespace tarvik::emu {

struct FrontEndOptions {
    std::string linkPath;     // a symlink to the device, kept pointing at the current one
    // "HOST:PORT" (port 0: a free one): listen there instead of opening a pseudo-terminal.
    std::string listenAddress;
    int baud = 0;              // answers go out as fast as a line of this speed (10 bits a byte); 0: at once
    std::string wireLogPath;   // every byte both ways, with times
    std::string journalPath;   // every finished document
    bool keepHistory = true;   // keep raw bytes, frames and paper for Observed() and Paper()
    // Called on the printer's thread, without its lock held.
    std::function<void(const std::string&)> onPaper;   // paper as it is printed
    std::function<void(const std::string&)> onDevice;  // a new device after "hangup off"
    // The customer display's two lines (UTF-8, 20 characters each) whenever a command changed them.
    std::function<void(const std::array<std::string, 2>&)> onDisplay;
    std::function<void()> onDrawer;  // the drawer was opened
};

class PtyFrontEnd {
public:
    explicit PtyFrontEnd(std::unique_ptr<FiscalBackend> model, FrontEndOptions options = {});
    ~PtyFrontEnd();
    PtyFrontEnd(const PtyFrontEnd&) = delete;
    PtyFrontEnd& operator=(const PtyFrontEnd&) = delete;

    // Creates the pseudo-terminal (and the link) and starts the thread.
    bool Start(std::string* error);
    // Stops the thread, closes the line, removes the link. Safe to call twice.
    void Stop();

    // The slave device, such as /dev/pts/3, or the Port of a listening printer, such as
    // tcp://127.0.0.1:9100; empty while the line is hung up.
    std::string DevicePath() const;

    // One line of the fault language (FaultPlan::Apply).
    bool Control(const std::string& line, std::string* message = nullptr);
    void EditFaults(const std::function<void(FaultPlan&)>& edit);
    FaultPlan Faults() const;

    Observation Observed() const;
    int FamilyCount(const std::string& family) const;   // "#e", "$l", "#s", ...
    int PayloadCount(const std::string& payload) const; // "1#e", ...
    void ClearObserved();
    // Waits until `done` holds for what was received, at most `timeout`.
    bool WaitFor(const std::function<bool(const Observation&)>& done, std::chrono::milliseconds timeout) const;

    int LastError() const;
    std::string Paper() const;  // everything printed since the start (with keepHistory)
    std::vector<std::string> Documents() const;
    std::array<std::string, 2> Display() const;
    int DrawerOpenings() const;

private:
    using Clock = std::chrono::steady_clock;

    bool OpenLine(std::string* error);
    void CloseLine();
    void MoveLink(const std::string& device);
    void Run();
    bool OpenListener(std::string* error);
    void Accept();
    void DropConnection(const std::string& why);
    bool LineOpen() const { return Listening() ? listener_ >= 0 : master_ >= 0; }
    bool Listening() const { return !options_.listenAddress.empty(); }
    ssize_t WriteLine(const char* bytes, std::size_t count);
    void ReadLine();
    void SendDue(Clock::time_point now, Clock::duration interval);
    void Wake();

    std::unique_ptr<FiscalBackend> model_;
    FrontEndOptions options_;

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    ProtocolEngine engine_;  // guarded by mu_, with the model behind it
    std::string paper_;
    std::size_t documentsSeen_ = 0;
    std::array<std::string, 2> displaySeen_;
    int drawerSeen_ = 0;
    std::string device_;
    bool stop_ = false;

    // The printer thread's own.
    std::thread thread_;
    int master_ = -1;    // the pseudo-terminal's master side, or the connection being served
    int listener_ = -1;  // listening for connections (with a listen address), while the line is up
    std::string bound_;  // where the listener is bound: the same port again after a hang-up
    int wake_[2] = {-1, -1};
    bool lineDown_ = false;
    std::deque<char> out_;
    Clock::time_point origin_;
    Clock::duration originInterval_{};
    long sentSinceOrigin_ = 0;
    bool wantWrite_ = false;
    WireLog wireLog_;
    Journal journal_;
};

}  // namespace tarvik::emu
