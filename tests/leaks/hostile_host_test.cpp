// A host that treats the library roughly: it cancels a thread in the middle of a call. Each case
// runs in a child process of its own (a death test), with its own virtual printer, since what it
// checks is that the process survives.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

using StatusCall = int (*)(uint32_t*);

// The thread's body: one status reading, then a cancellation point of the host's own. A thread
// that gets past it uncancelled reports 1.
void* ReadStatus(void* call) {
    uint32_t word = 0;
    reinterpret_cast<StatusCall>(call)(&word);
    pthread_testcancel();
    return reinterpret_cast<void*>(1);
}

class HostileHost : public PrinterTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        PrinterTest::SetUp();
    }
};

// The cancel arrives while the call waits for the printer's slow answers. The call runs to its end
// (a cancelled call would leave the link half-way through an exchange), the thread ends at its
// next cancellation point, and a call from another thread then finds the library free and sound.
TEST_F(HostileHost, AThreadCancelledInsideACall) {
    Fault("delay 15");  // every byte from the printer 15 ms late: a first status reading of ~0.3 s
    EXPECT_EXIT(
        {
            DriverLibrary& library = Load();
            pthread_t thread;
            if (pthread_create(&thread, nullptr, ReadStatus, reinterpret_cast<void*>(library.GetStatus)) != 0) {
                _exit(10);
            }
            usleep(100 * 1000);
            pthread_cancel(thread);
            void* result = nullptr;
            pthread_join(thread, &result);
            if (result != PTHREAD_CANCELED) _exit(11);
            uint32_t word = 0;
            if (library.GetStatus(&word) != 0) _exit(12);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarvik::integration
