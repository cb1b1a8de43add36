// Counts the CPU instructions this thread retires in user space, through the kernel's
// performance counters; unavailable where the system does not allow them.
#pragma once

#include <cstdint>

namespace tarvik::bench {

class InstructionCounter {
public:
    InstructionCounter();
    ~InstructionCounter();
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool Available() const { return fd_ >= 0; }
    uint64_t Read() const;

private:
    int fd_ = -1;
};

}  // namespace tarvik::bench
