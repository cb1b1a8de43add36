// The printer's status word bit by bit, in words a shop's developer can act on.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvik::cli {

struct StatusBit {
    uint32_t mask;
    const char* name;     // a short key for scripts
    const char* meaning;  // for people
};

// Every bit the driver can set, the four always-set ones included, lowest first.
const std::vector<StatusBit>& StatusBits();

}  // namespace tarvik::cli
