// The calls that need no port still answer when the load step could not create the driver (the
// system out of memory at load): FP_RELEASEPORT, FP_REPORTASK and FP_DRIVERINFO.
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "exports/library_state.h"
#include "fake_platform.h"
#include "tarvik/fp.h"

namespace {

// The load step allocates with the non-throwing operator new; from the count given here on,
// those allocations fail (-1: none does).
int g_nothrowAllocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_nothrowAllocationsLeft == 0) return nullptr;
    if (g_nothrowAllocationsLeft > 0) --g_nothrowAllocationsLeft;
    // From the plain operator new, so that the plain operator delete that frees it is its pair.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

namespace tarvik::testing {
namespace {

TEST(LoadFailure, CallsThatNeedNoPortStillAnswer) {
    // 1: the library's state is made, the driver is not; 0: neither is.
    for (int allocations : {1, 0}) {
        auto platform = std::make_unique<FakePlatform>();
        platform->SetPort("COM1");
        FakePlatform* os = platform.get();
        g_nothrowAllocationsLeft = allocations;
        LoadLibraryState(std::move(platform));
        g_nothrowAllocationsLeft = -1;
        ASSERT_EQ(LoadedPrinter(), nullptr) << allocations;

        EXPECT_EQ(FP_RELEASEPORT(), 0) << allocations;

        char name[32];
        unsigned char flag = 7;
        FP_REPORTASK(2, sizeof name, name, &flag);
        EXPECT_STREQ(name, "Raport szczeg\xF3\xB3owy") << allocations;
        EXPECT_EQ(flag, 1) << allocations;

        char description[32] = {};
        char version[16] = {};
        char shortName[16] = {};
        const int written = FP_DRIVERINFO(sizeof description, description, sizeof version, version,
                                          sizeof shortName, shortName);
        EXPECT_STREQ(description, "Sterownik testowy") << allocations;
        EXPECT_STREQ(shortName, "Test") << allocations;
        if (allocations == 1) {
            // The platform was kept: the version is the library file's.
            EXPECT_STREQ(version, "1.4.2.35");
            EXPECT_EQ(written, 8);
        } else {
            EXPECT_STREQ(version, "1.4.0.1") << "no platform to read the file's version with";
            EXPECT_EQ(written, 0);
        }
        uint32_t word = 0;
        EXPECT_EQ(FP_GETSTATUS(&word), 9) << "a call that needs the port cannot be carried out";
        if (allocations == 1) {
            EXPECT_EQ(os->opens, 0);
        }
        UnloadLibraryState();
    }
}

}  // namespace
}  // namespace tarvik::testing
