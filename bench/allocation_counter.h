// Counts the heap allocations this process makes (malloc, calloc, realloc and everything built on
// them, operator new included), so that a benchmark can say how many a driver call makes.
#pragma once

#include <cstdint>

namespace tarvik::bench {

uint64_t HeapAllocations();

}  // namespace tarvik::bench
