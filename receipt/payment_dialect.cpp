// The one place where the model code decides how payments, packs and the extended close are sent.
#include "receipt/payment_dialect.h"

namespace tarvik {
namespace {

//                                  name CR  no packs  P lines  value   $x     $x bare  $y list  flag  as one
constexpr PaymentDialect kStaged{   false,   false,    false,   false,  false, false,   false,   1,    true};
constexpr PaymentDialect kSingle2{  false,   true,     false,   false,  true,  false,   false,   1,    true};
constexpr PaymentDialect kSingle3{  false,   false,    true,    false,  true,  true,    false,   1,    true};
constexpr PaymentDialect kStaged4{  true,    false,    false,   true,   false, false,   false,   0,    true};
constexpr PaymentDialect kStaged5{  false,   false,    false,   false,  false, false,   true,    1,    false};

}  // namespace

const PaymentDialect& DialectOf(int32_t modelCode) {
    switch (modelCode) {
        case 2: return kSingle2;
        case 3: return kSingle3;
        case 4: return kStaged4;
        case 5: return kStaged5;
        default: return kStaged;  // 0 and 1, and any code the driver does not know
    }
}

}  // namespace tarvik
