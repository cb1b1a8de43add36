// Payment forms and returnable deposit packs registered while a receipt is built: FP_ADDPAYMENT
// records an amount per form and sends nothing; FP_ADDPACK and FP_RETURNPACK record a pack and send
// one command about it at once.
#pragma once

#include <cstdint>

#include "core/result_code.h"
#include "core/receipt_state.h"

namespace tarvik {

class Driver;

ResultCode AddPayment(Driver& driver, int32_t form, int amountLength, const char* amount, int nameLength,
                      const char* name);

// code and quantity hold unsigned 16-bit values; so does priceLength.
ResultCode AddPack(Driver& driver, PackKind kind, int32_t code, int32_t quantity, int priceLength,
                   const char* price);

}  // namespace tarvik
