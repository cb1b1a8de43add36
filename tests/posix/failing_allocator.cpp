// Replaces the global operator new and delete of the platform test program; they behave as the
// library's own unless a test asks for a failure.
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace tarvik::posix::test {

static thread_local int t_successesLeft = -1;  // -1: never fail

static bool Refuse() {
    if (t_successesLeft < 0) return false;
    if (t_successesLeft == 0) return true;
    --t_successesLeft;
    return false;
}

static void* Take(std::size_t size) { return std::malloc(size ? size : 1); }

void FailAllocationsAfter(int successes) { t_successesLeft = successes; }
void AllowAllocations() { t_successesLeft = -1; }

}  // namespace tarvik::posix::test

using tarvik::posix::test::Refuse;
using tarvik::posix::test::Take;

void* operator new(std::size_t size) {
    void* block = Refuse() ? nullptr : Take(size);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Refuse() ? nullptr : Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Refuse() ? nullptr : Take(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
