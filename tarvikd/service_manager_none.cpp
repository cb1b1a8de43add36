// No service manager to tell (a build without libsystemd): every notice is dropped.
#include "service_manager.h"

namespace tarvik::service {

void NotifyReady() {}
void NotifyStopping() {}
void StartWatchdog(std::function<bool()>) {}
void StopWatchdog() {}

}  // namespace tarvik::service
