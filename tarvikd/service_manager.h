// Telling the service manager how tarvikd is doing: ready once it listens and its printers' workers
// run, stopping when it ends, and the watchdog's heartbeat while it is healthy. systemd's
// sd_notify where the build has libsystemd; nothing elsewhere (chosen at link time).
#pragma once

#include <functional>

namespace tarvik::service {

void NotifyReady();
void NotifyStopping();
// Starts a thread that sends the heartbeat at half the watchdog's interval as long as healthy()
// holds, when the service manager asked for one; StopWatchdog ends it.
void StartWatchdog(std::function<bool()> healthy);
void StopWatchdog();

}  // namespace tarvik::service
