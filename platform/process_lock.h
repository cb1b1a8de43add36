// The one lock of the loaded library: its entry points, its load and its unload take it, so that a
// host calling from several threads gets its calls one after the other. It is recursive, so that
// an entry point may call another on the same thread.
#pragma once

namespace tarvik::process_lock {

void Acquire();
// False when another thread holds the lock (or held it when it was ended).
bool TryAcquire();
void Release();

}  // namespace tarvik::process_lock
