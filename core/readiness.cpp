// Bringing the printer to readiness before a call talks to it.
#include "core/readiness.h"

#include "core/driver.h"

namespace tarvik {
namespace {

// The start command, answered by nothing the driver waits on.
constexpr Command kStartCommand{"1#e", true, false, 0};

}  // namespace

ResultCode EnsureReady(Driver& driver) {
    const ResultCode buffers = driver.AllocateTextBuffers();
    if (buffers) return buffers;
    SerialLink& link = driver.Link();
    if (!link.settingsLoaded && link.TakePortName(driver.LookUpPort())) return 9;
    if (link.OpenPort()) return 8;
    if (driver.profile.sendsDle) {
        const StatusByte dle = AskDle(driver);
        if (dle.failed) return dle.failed;
        if (!dle.wellFormed) return 5;
    }
    if (!link.startSent) {
        const CommandOutcome started = RunUnconfirmed(driver, kStartCommand);
        if (started.what != CommandOutcome::Kind::CarriedOut) return ResultOf(started);
        link.NoteStartSent();
    }
    return 0;
}

}  // namespace tarvik
