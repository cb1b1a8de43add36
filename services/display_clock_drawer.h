// The devices that hang on the printer: the customer display (cleared, two lines of text, or the
// printer's clock) and the cash drawer. Each call sends one command of the printer's "$d" family,
// whose leading number picks the device, and has the printer confirm it.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// FP_OPENDRAWER: "1$d". Leaves the receipt alone, so the drawer opens during a sale too.
ResultCode OpenDrawer(Driver& driver);

}  // namespace tarvik
