// How the printer behind a model code expects payment forms, deposit packs and the extended close:
// the payment columns of its row in the profile table (core/printer_profile.cpp).
#pragma once

#include <cstdint>

#include "core/printer_profile.h"

namespace tarvik {

inline const PaymentDialect& DialectOf(int32_t modelCode) { return ProfileOf(modelCode).Payments; }

}  // namespace tarvik
