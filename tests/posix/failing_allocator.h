// Global allocation that fails on demand, for the paths that must survive running out of memory
// in the middle of an operation.
#pragma once

namespace tarvik::posix::test {

// The next allocations on this thread succeed `successes` more times, then fail (the throwing
// forms throw std::bad_alloc, the nothrow forms return null) until AllowAllocations.
void FailAllocationsAfter(int successes);
void AllowAllocations();

}  // namespace tarvik::posix::test
