#include "tests/inprocess/inprocess_driver.h"

#include <memory>

#include "exports/library_state.h"

namespace tarvik {
namespace {
int32_t g_modelCode = 0;
}

// The deliverables fix their identity at build time; in process the model code is the test's
// choice, so that all six codes run against one build, each as its profile describes it.
DriverIdentity DeliverableIdentity() { return IdentityOf(g_modelCode); }

namespace inprocess {

InProcessDriver::InProcessDriver(int32_t modelCode, int baud) : model_(modelCode) {
    g_modelCode = modelCode;
    auto os = std::make_unique<InProcessPlatform>(baud, modelCode);
    os_ = os.get();
    LoadLibraryState(std::move(os));
}

InProcessDriver::~InProcessDriver() { UnloadLibraryState(); }

}  // namespace inprocess
}  // namespace tarvik
