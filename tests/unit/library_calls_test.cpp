// The library as a host sees it: the entry points on a driver loaded with the fake platform,
// called from more than one thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "exports/library_state.h"
#include "fake_platform.h"
#include "tarvik/fp.h"

namespace tarvik {

// The unit tests are no deliverable of their own; they load as Quenda.
DriverIdentity DeliverableIdentity() {
    DriverIdentity identity;
    identity.printerModel = model::Quenda;
    identity.description = "Sterownik testowy";
    identity.shortName = "Test";
    return identity;
}

namespace testing {
namespace {

constexpr uint32_t kHealthyWord = 0x04520000;

// A library loaded on a fake platform with a healthy printer on COM1, unloaded at the end.
class LibraryCallsTest : public ::testing::Test {
protected:
    // The platform stays the library's; os points at it until the unload.
    void Load() {
        auto platform = std::make_unique<FakePlatform>();
        os_ = platform.get();
        os_->SetPort("COM1");
        LoadLibraryState(std::move(platform));
        ASSERT_NE(LoadedPrinter(), nullptr);
    }
    void TearDown() override { UnloadLibraryState(); }

    FakePlatform* os_ = nullptr;
};

// One thread reads the status while another lets the port go: each reading either finds the
// port open or opens it again itself, and never reads through a port or a buffer that the other
// thread has just freed.
TEST_F(LibraryCallsTest, StatusAndReleaseFromTwoThreadsTakeTurns) {
    Load();
    constexpr int kRounds = 3000;
    std::atomic<int> wrongResults{0};
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            uint32_t word = 0;
            if (FP_GETSTATUS(&word) != 0 || word != kHealthyWord) ++wrongResults;
        }
    });
    std::thread releaser([] {
        for (int i = 0; i < kRounds; ++i) FP_RELEASEPORT();
    });
    reader.join();
    releaser.join();
    EXPECT_EQ(wrongResults, 0);
}

// An unload while a call runs waits for the call; calls after it find no driver and report 9.
TEST_F(LibraryCallsTest, UnloadWaitsForARunningCall) {
    for (int round = 0; round < 200; ++round) {
        Load();
        std::atomic<bool> started{false};
        std::atomic<int> wrongResults{0};
        std::thread caller([&] {
            for (int i = 0; i < 50; ++i) {
                uint32_t word = 0;
                const int result = FP_GETSTATUS(&word);
                started = true;
                if (result != 0 && result != 9) ++wrongResults;
            }
        });
        while (!started) std::this_thread::yield();
        UnloadLibraryState();
        caller.join();
        EXPECT_EQ(wrongResults, 0) << "round " << round;
        uint32_t word = 0;
        EXPECT_EQ(FP_GETSTATUS(&word), 9);
    }
}

// When the process ends, the port's saved settings are put back and nothing is freed or closed:
// the heap may be in any state, and the system takes back memory and handle.
TEST_F(LibraryCallsTest, AtProcessExitThePortIsPutBackAndNothingFreed) {
    Load();
    const LineSettings before = os_->port.current;
    const CommTimeouts timeoutsBefore = os_->port.timeouts;
    uint32_t word = 0;
    ASSERT_EQ(FP_GETSTATUS(&word), 0);
    const int liveBlocks = os_->liveBlocks;
    LeaveLibraryAtProcessExit();
    EXPECT_EQ(os_->liveBlocks, liveBlocks);
    EXPECT_TRUE(os_->portOpen);
    EXPECT_NE(LoadedPrinter(), nullptr);
    EXPECT_EQ(os_->port.current.baudRate, before.baudRate);
    EXPECT_EQ(os_->port.current.flags, before.flags);
    EXPECT_EQ(os_->port.timeouts.readTotalConstant, timeoutsBefore.readTotalConstant);
}

// A thread ended in the middle of a call leaves the lock taken: the exit path then touches
// nothing and does not wait.
TEST_F(LibraryCallsTest, AtProcessExitACallCutShortLeavesThePortAlone) {
    Load();
    uint32_t word = 0;
    ASSERT_EQ(FP_GETSTATUS(&word), 0);
    const std::size_t settingsApplied = os_->appliedSettings.size();
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        const LibraryLock lock;
        holding = true;
        while (!done) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    LeaveLibraryAtProcessExit();
    done = true;
    caller.join();
    EXPECT_EQ(os_->appliedSettings.size(), settingsApplied);
    EXPECT_TRUE(os_->portOpen);
}

}  // namespace
}  // namespace testing
}  // namespace tarvik
