// The devices that hang on the printer: the customer display (cleared, two lines of text, or the
// printer's clock) and the cash drawer. Each call sends one command of the printer's "$d" family,
// whose leading number picks the device, and has the printer confirm it.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// The three display calls first settle a receipt the driver still counts as open (LineCounter 0
// or more), so that the display never talks over a sale the printer has forgotten.

// FP_CLEARDISPLAY: "2$d" and FF, sent without checksum.
ResultCode ClearDisplay(Driver& driver);

// FP_SHOWDISPLAY: two lines of exactly 20 characters (cut or filled with spaces, Polish letters
// in the printer's character set), sent without checksum. Pauses 1000 ms after every attempt to
// send, so that the display can be read before the next call changes it. With model code 4, a driver
// whose display switch says the display is off does nothing and returns 0.
ResultCode ShowDisplay(Driver& driver, int32_t firstLength, const char* firstLine, int32_t secondLength,
                       const char* secondLine);

// FP_SHOWCLOCK: "3$d", the printer's clock on the display.
ResultCode ShowClock(Driver& driver);

// FP_OPENDRAWER: "1$d". Leaves the receipt alone, so the drawer opens during a sale too.
ResultCode OpenDrawer(Driver& driver);

}  // namespace tarvik
