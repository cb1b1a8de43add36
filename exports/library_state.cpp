#include "exports/library_state.h"

#include <new>

#include "core/settings_store.h"
#include "platform/null_platform.h"

namespace tarvik {
namespace {

// The library's process-wide state: its platform and the printer that works on it.
struct LibraryState {
    std::unique_ptr<Platform> os;
    std::unique_ptr<Printer> thePrinter;
};

LibraryState* g_library = nullptr;

}  // namespace

void LoadLibraryState(std::unique_ptr<Platform> platform) {
    const LibraryLock lock;
    if (g_library || !platform) return;
    auto* state = new (std::nothrow) LibraryState;
    if (!state) return;
    state->os = std::move(platform);
    try {
        state->thePrinter.reset(NewLibraryPrinter(*state->os));
    } catch (...) {
        // Without a printer the calls that need the port give 9; the others still answer.
    }
    g_library = state;
}

void UnloadLibraryState() {
    const LibraryLock lock;
    LibraryState* state = g_library;
    g_library = nullptr;
    if (!state) return;
    state->thePrinter.reset();
    delete state;
}

void LeaveLibraryAtProcessExit() {
    // A thread ended in the middle of a call leaves the lock taken and the link half-way through
    // an exchange: then the port is left as it is.
    if (!process_lock::TryAcquire()) return;
    if (g_library && g_library->thePrinter) g_library->thePrinter->RestorePortAtProcessExit();
    process_lock::Release();
}

bool DisplaySwitchedOffInSettings(Platform& platform) {
    return ReadSetting(platform, "", "0", kDisplaySwitchKey) == "1";
}

Printer* NewLibraryPrinter(Platform& platform) {
    return new (std::nothrow) Printer(
        platform, DeliverableIdentity(), [&platform] { return LookUpPort(platform); },
        [&platform] { return DisplaySwitchedOffInSettings(platform); });
}

Printer* LoadedPrinter() { return g_library ? g_library->thePrinter.get() : nullptr; }

Platform& LoadedPlatform() {
    static NullPlatform none;
    return g_library ? *g_library->os : none;
}

}  // namespace tarvik
