// What a driver is: the model code it drives and what it tells the host about itself, fixed when
// the driver is made, the same for its whole life.
#pragma once

#include <cstdint>

#include "core/printer_profile.h"

namespace tarvik {

struct DriverIdentity {
    int32_t printerModel = 0;
    const char* description = "";
    const char* shortName = "";
    int32_t paymentFormCount = 8;
};

// The identity of a driver for a model code, as its profile has it: what a deliverable is built
// as, and what a program that drives several printers makes one Driver per printer from.
inline DriverIdentity IdentityOf(int32_t modelCode) {
    const PrinterProfile& profile = ProfileOf(modelCode);
    DriverIdentity identity;
    identity.printerModel = modelCode;
    identity.description = profile.description;
    identity.shortName = profile.shortName;
    identity.paymentFormCount = profile.paymentFormCount;
    return identity;
}

}  // namespace tarvik
