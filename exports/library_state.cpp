#include "exports/library_state.h"

#include <new>

namespace tarvik {
namespace {

// The library's process-wide state: its platform and the driver that works on it.
struct LibraryState {
    std::unique_ptr<Platform> Os;
    std::unique_ptr<Driver> TheDriver;
};

LibraryState* g_library = nullptr;

// What the calls that need no port run on when the load step kept no platform.
class NoPlatform : public Platform {
public:
    std::unique_ptr<SerialPort> OpenSerial(const std::string&) override { return nullptr; }
    bool QueryRegistryValue(Hive, const std::string&, const std::string&, uint32_t*, uint8_t*, uint32_t*) override {
        return false;
    }
    void Trace(const std::string&) override {}
    void Sleep(uint32_t) override {}
    bool FileVersion(uint32_t*, uint32_t*) override { return false; }
};

}  // namespace

void LoadLibraryState(std::unique_ptr<Platform> platform) {
    const LibraryLock lock;
    if (g_library || !platform) return;
    auto* state = new (std::nothrow) LibraryState;
    if (!state) return;
    state->Os = std::move(platform);
    state->TheDriver.reset(new (std::nothrow) Driver(*state->Os, DeliverableIdentity()));
    g_library = state;
}

void UnloadLibraryState() {
    const LibraryLock lock;
    LibraryState* state = g_library;
    g_library = nullptr;
    if (!state) return;
    state->TheDriver.reset();
    delete state;
}

void LeaveLibraryAtProcessExit() {
    // A thread ended in the middle of a call leaves the lock taken and the link half-way through
    // an exchange: then the port is left as it is.
    if (!process_lock::TryAcquire()) return;
    if (g_library && g_library->TheDriver) g_library->TheDriver->Link.RestoreAtProcessExit();
    process_lock::Release();
}

Driver* LoadedDriver() { return g_library ? g_library->TheDriver.get() : nullptr; }

Platform& LoadedPlatform() {
    static NoPlatform none;
    return g_library ? *g_library->Os : none;
}

}  // namespace tarvik
