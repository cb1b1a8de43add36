// A host that forks: the port belongs to the process that opened it, and a child neither disturbs
// it nor hangs on the library's lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class ForkTest : public PrinterTest {
protected:
    // The child's exit status, or -1 when it has not ended within the time (it is then killed).
    static int AwaitChild(pid_t child, milliseconds within) {
        const auto end = steady_clock::now() + within;
        int status = 0;
        while (steady_clock::now() < end) {
            if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            std::this_thread::sleep_for(milliseconds(10));
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }

    // Whether another process could take the port: a descriptor of its own and the lock.
    bool PortFreeForOthers() const {
        const int fd = open(LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return locked;
    }

    uint32_t word_ = 0;
};

// The child calls and ends with exit(), which runs the library's unload: the parent's port keeps
// its lock and its settings, and the parent's next call works at once.
TEST_F(ForkTest, AChildThatCallsAndExitsLeavesTheParentsPortAlone) {
    Load();
    ASSERT_EQ(driver_->GetStatus(&word_), 0);
    const int dleBefore = printer_->Observed().dleCount;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The port is the parent's: the child cannot open it, and says so with 8.
        uint32_t own = 0;
        std::exit(driver_->GetStatus(&own) == 8 ? 0 : 1);
    }
    EXPECT_EQ(AwaitChild(child, milliseconds(10000)), 0);
    EXPECT_EQ(printer_->Observed().dleCount, dleBefore) << "the child spoke on the parent's line";
    EXPECT_FALSE(PortFreeForOthers());
    const auto start = steady_clock::now();
    EXPECT_EQ(driver_->GetStatus(&word_), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
}

// A fork while another thread waits inside a call for a silent printer: the child still gets its
// driver information and ends.
TEST_F(ForkTest, AChildForkedDuringACallCanCallAndExit) {
    Load();
    ASSERT_EQ(driver_->GetStatus(&word_), 0);
    Fault("silent dle");
    std::atomic<int> result{-1};
    std::thread caller([&] {
        uint32_t own = 0;
        result = driver_->GetStatus(&own);
    });
    const int dleBefore = printer_->Observed().dleCount;
    for (int i = 0; i < 200 && printer_->Observed().dleCount == dleBefore; ++i)
        std::this_thread::sleep_for(milliseconds(10));  // the caller now waits for the answer
    const pid_t child = fork();
    if (child == 0) {
        char description[64] = {};
        char version[32] = {};
        char name[16] = {};
        const int info = driver_->DriverInfo(sizeof description, description, sizeof version, version, sizeof name, name);
        std::exit(info > 0 && std::string(version) == "1.4.2.35" ? 0 : 1);
    }
    ASSERT_GE(child, 0);
    EXPECT_EQ(AwaitChild(child, milliseconds(5000)), 0) << "-1: the child hung";
    Fault("hangup on");  // ends the caller's wait
    caller.join();
    EXPECT_EQ(result, 5);
}

}  // namespace
}  // namespace tarvik::integration
