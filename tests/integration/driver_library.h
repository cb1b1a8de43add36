// The deliverables the integration tests load, each with its path in the build and its model code.
// The loading itself is the tool's loader (tools/driver_library.h), one for the tool and the tests;
// a test loads a library for itself and unloads it after, so that every test starts from the
// library's load step.
#pragma once

#include "tools/driver_library.h"

namespace tarvik::integration {

struct Deliverable {
    const char* name;
    const char* path;
    int modelCode;
};

const Deliverable& Quenda();
const Deliverable& Marbel();
const Deliverable& Ostryk();

class DriverLibrary : public tarvik::DriverLibrary {
public:
    explicit DriverLibrary(const Deliverable& deliverable) : tarvik::DriverLibrary(deliverable.path) {}
};

}  // namespace tarvik::integration
