// The service manager is systemd: sd_notify through libsystemd.
#include <systemd/sd-daemon.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ops_log.h"
#include "service_manager.h"

namespace tarvik::service {
namespace {

// Guards g_stop. The watchdog thread holds it between waits, so healthy() and sd_notify run with
// it held.
std::mutex g_mutex;
std::condition_variable g_wake;
bool g_stop = false;
std::thread g_thread;

}  // namespace

void NotifyReady() { sd_notify(0, "READY=1\nSTATUS=taking jobs"); }

void NotifyStopping() { sd_notify(0, "STOPPING=1\nSTATUS=stopping"); }

void StartWatchdog(std::function<bool()> healthy) {
    uint64_t usec = 0;
    // If no watchdog was asked for, or its interval is zero, no thread starts and StopWatchdog
    // finds nothing joinable.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
    // Two heartbeats per interval: 30000000 microseconds gives a beat every 15 seconds.
    const auto interval = std::chrono::microseconds(usec / 2);
    g_thread = std::thread([healthy, interval] {
        std::unique_lock<std::mutex> lock(g_mutex);
        // With the predicate, wait_for returns true only once g_stop is set; each timeout returns
        // false and sends one beat or holds it back.
        while (!g_wake.wait_for(lock, interval, [] { return g_stop; })) {
            // No heartbeat from a service that cannot serve: systemd restarts it.
            if (healthy()) {
                sd_notify(0, "WATCHDOG=1");
            } else {
                LogEvent(LogLevel::Error, "not healthy: the watchdog's heartbeat is held back");
            }
        }
    });
}

void StopWatchdog() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Set under the mutex so the thread cannot miss it between checking the predicate and
        // going back to sleep.
        g_stop = true;
    }
    g_wake.notify_all();
    if (g_thread.joinable()) g_thread.join();
}

}  // namespace tarvik::service
