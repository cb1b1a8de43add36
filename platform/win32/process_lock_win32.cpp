#include "platform/process_lock.h"

#include <windows.h>

namespace tarvik::process_lock {
namespace {

// A slim reader/writer lock needs no set-up and no tear-down, so it is usable from the first call
// into the DLL to the last, DllMain included. It is not recursive by itself: the owning thread
// counts its own nested acquisitions.
SRWLOCK g_lock = SRWLOCK_INIT;
volatile LONG g_owner = 0;  // the owning thread's id, 0 when free
LONG g_depth = 0;           // touched by the owner only

LONG CurrentThread() { return static_cast<LONG>(GetCurrentThreadId()); }
bool OwnedHere() { return InterlockedCompareExchange(&g_owner, 0, 0) == CurrentThread(); }

void TakeOwnership() {
    InterlockedExchange(&g_owner, CurrentThread());
    g_depth = 1;
}

}  // namespace

void Acquire() {
    if (OwnedHere()) {
        ++g_depth;
        return;
    }
    AcquireSRWLockExclusive(&g_lock);
    TakeOwnership();
}

bool TryAcquire() {
    if (OwnedHere()) {
        ++g_depth;
        return true;
    }
    if (!TryAcquireSRWLockExclusive(&g_lock)) return false;
    TakeOwnership();
    return true;
}

void Release() {
    if (--g_depth > 0) return;
    InterlockedExchange(&g_owner, 0);
    ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace tarvik::process_lock
