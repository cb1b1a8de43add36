#include "platform/process_lock.h"

#include <pthread.h>

namespace tarvik::process_lock {
namespace {

// Plain data, set up on first use and never torn down, so that the lock works from the library's
// constructor to its destructor whatever order the process runs its initialisers and exit
// handlers in.
pthread_mutex_t g_lock;
pthread_once_t g_setUp = PTHREAD_ONCE_INIT;

void MakeLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&g_lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// A child made by fork() has only the thread that forked: a lock that another thread held at that
// moment would never be given back. The child starts with a free lock of its own (the driver then
// forgets the parent's port at the child's first call, see SerialLink).
void AfterForkInChild() { MakeLock(); }

void SetUp() {
    MakeLock();
    pthread_atfork(nullptr, nullptr, AfterForkInChild);
}

pthread_mutex_t* Lock() {
    pthread_once(&g_setUp, SetUp);
    return &g_lock;
}

}  // namespace

void Acquire() { pthread_mutex_lock(Lock()); }
bool TryAcquire() { return pthread_mutex_trylock(Lock()) == 0; }
void Release() { pthread_mutex_unlock(Lock()); }

}  // namespace tarvik::process_lock
