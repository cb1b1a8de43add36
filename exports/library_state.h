// The one Printer of the loaded library, created by the load step and destroyed by the unload
// step of the platform's library entry point. Its port is looked up in the settings here, at the
// first readiness check after each release, and so is model code 4's display switch, at every
// FP_SHOWDISPLAY: the driver below reads no settings itself.
#pragma once

#include <memory>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "printer/printer.h"
#include "platform/platform.h"
#include "platform/process_lock.h"

namespace tarvik {

// The identity of the deliverable this library was built as.
DriverIdentity DeliverableIdentity();

// Where a printer with a display switch (model code 4) keeps it: the key's unnamed value.
constexpr const char* kDisplaySwitchKey =
    "Software\\Korvan\\Korvan Selvia\\Korvan Selvia\\NieWysylajInformacjiNaWyswietlacz";

// The display switch as the settings hold it, read by their lookup rule: the display is off when
// the value is exactly "1".
bool DisplaySwitchedOffInSettings(Platform& platform);

// The library's printer on a platform: the deliverable's identity, the port and the display
// switch from the settings. Throws what the allocation of its lookups throws.
Printer* NewLibraryPrinter(Platform& platform);

// Holds the library's process-wide lock for as long as it lives. Every entry point takes it, and
// so do the load and the unload: a host that calls from two threads gets its calls one after the
// other, and an unload waits for a call that is running.
//
// A POSIX thread cannot be cancelled while it holds the lock: a cancel that arrives during a call
// takes effect at the thread's next cancellation point after the call, so that no call ends
// half-way through an exchange or with the lock taken.
class LibraryLock {
public:
    LibraryLock() {
#ifndef _WIN32
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState_);
#endif
        process_lock::Acquire();
    }
    ~LibraryLock() {
        process_lock::Release();
#ifndef _WIN32
        pthread_setcancelstate(cancelState_, nullptr);
#endif
    }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

private:
#ifndef _WIN32
    int cancelState_ = PTHREAD_CANCEL_ENABLE;
#endif
};

void LoadLibraryState(std::unique_ptr<Platform> platform);
void UnloadLibraryState();
// The unload step when the whole process ends (Windows calls it under the loader lock, with every
// other thread already gone): the port's saved settings are put back if no call was cut short,
// and nothing is freed; the system takes back the memory and the handle.
void LeaveLibraryAtProcessExit();
// Null only if the load step could not create the printer. Callers hold the LibraryLock.
Printer* LoadedPrinter();
// The platform the printer works on; when the load step could not keep one, a platform that opens
// no port, reads no setting, traces nothing and knows no file version. Callers hold the
// LibraryLock.
Platform& LoadedPlatform();

}  // namespace tarvik
