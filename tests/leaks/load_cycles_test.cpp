// A host that loads a deliverable, uses it and unloads it again, a thousand times in one process,
// the port opened each time: file descriptors and heap stay flat.
#include <malloc.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "emulator/fiscal_model_backend.h"
#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

constexpr int kWarmUpCycles = 50;
constexpr int kCycles = 1000;

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

class LoadCycles : public PrinterTest, public ::testing::WithParamInterface<const Deliverable*> {
protected:
    // A printer that keeps no history, so that its own heap stays flat too.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrinterTest::SetUp());
        printer_->Stop();
        emu::FrontEndOptions options;
        options.linkPath = LinkPath();
        options.keepHistory = false;
        printer_ = std::make_unique<emu::PtyFrontEnd>(std::make_unique<emu::FiscalModelBackend>(), options);
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
    }

    void Cycle() {
        DriverLibrary library(*GetParam());
        ASSERT_TRUE(library.Loaded()) << library.Error();
        uint32_t word = 0;
        ASSERT_EQ(library.GetStatus(&word), 0);
        char text[64];
        library.ErrInfo(5, sizeof text, text);
        // Every other cycle leaves the port to the unload step.
        if (++cycles_ % 2 == 0) {
            ASSERT_EQ(library.ReleasePort(), 0);
        }
    }

    int cycles_ = 0;
};

TEST_P(LoadCycles, DescriptorsAndHeapStayFlat) {
    for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
    const std::size_t descriptors = OpenDescriptors();
    const std::size_t heap = HeapInUse();
    const int opensBefore = printer_->FamilyCount("#e");
    for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
    // Each cycle opened the port and started the printer anew.
    EXPECT_EQ(printer_->FamilyCount("#e") - opensBefore, kCycles);
    std::printf("%s: %d cycles, descriptors %zu -> %zu, heap in use %zu -> %zu bytes\n", GetParam()->name, kCycles,
                descriptors, OpenDescriptors(), heap, HeapInUse());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The heap may move by a few blocks of the loader's own; a leak of one link buffer per cycle
    // would be 8 MB.
    EXPECT_LE(HeapInUse(), heap + 16 * 1024) << "heap in use before: " << heap << ", after: " << HeapInUse();
}

INSTANTIATE_TEST_SUITE_P(Deliverables, LoadCycles, ::testing::Values(&Quenda(), &Marbel(), &Ostryk()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace tarvik::integration
