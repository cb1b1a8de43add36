// The library's real entry points, loaded in this process on an in-process link: the load step
// with a chosen model code, the FP_ functions called as a host calls them, the unload step at the
// end. One at a time, as the library holds one driver per process.
#pragma once

#include <cstdint>

#include "tests/inprocess/inprocess_link.h"

namespace tarvik::inprocess {

class InProcessDriver {
public:
    InProcessDriver(int32_t modelCode, int baud = 9600);
    ~InProcessDriver();
    InProcessDriver(const InProcessDriver&) = delete;
    InProcessDriver& operator=(const InProcessDriver&) = delete;

    InProcessPlatform& Os() { return *os_; }
    int32_t Model() const { return model_; }

private:
    InProcessPlatform* os_;  // owned by the loaded library
    int32_t model_;
};

}  // namespace tarvik::inprocess
