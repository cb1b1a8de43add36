// The one table of what differs between the printer families behind the driver's model codes.
#include "emulator/model/printer_family.h"

namespace tarvik::emu {
namespace {

//                                         $x     $d packs  P lines  value  name CR  listed  flag
constexpr PrinterFamily kFamilies[] = {
    /* 0 */ PrinterFamily{false, true,     false,   false, false,   false,  1},
    /* 1 */ PrinterFamily{false, true,     false,   false, false,   false,  1},
    /* 2 */ PrinterFamily{true,  false,    false,   false, false,   false,  1},
    /* 3 */ PrinterFamily{true,  false,    true,    false, false,   false,  1},
    /* 4 */ PrinterFamily{false, true,     false,   true,  true,    false,  0},
    /* 5 */ PrinterFamily{false, true,     false,   false, false,   true,   0},
};

}  // namespace

const PrinterFamily& FamilyOf(int modelCode) {
    if (modelCode < kLowestModelCode || modelCode > kHighestModelCode) return kFamilies[0];
    return kFamilies[modelCode];
}

}  // namespace tarvik::emu
