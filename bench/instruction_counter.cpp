/*
 * Opens one hardware instruction counter for the calling thread in user space only, and enables it
 * at once. Read returns the running total, or 0 when the counter could not be opened or read, so
 * callers subtract two readings.
 */
#include "bench/instruction_counter.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace tarvik::bench {

InstructionCounter::InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // A pid of 0 with a cpu of -1 means this thread on any CPU, and a group of -1 means the
    // counter is its own leader.
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
}

InstructionCounter::~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
}

uint64_t InstructionCounter::Read() const {
    uint64_t count = 0;
    if (fd_ < 0 || read(fd_, &count, sizeof count) != sizeof count) return 0;
    return count;
}

}  // namespace tarvik::bench
