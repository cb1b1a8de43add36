/*
 * Each deliverable is a function-local static, made on first call, pairing a name, its build path
 * and its model code.
 */
#include "tests/integration/driver_library.h"

namespace tarvik::integration {

const Deliverable& Quenda() {
    static const Deliverable d{"Quenda", TARVIK_LIB_QUENDA, 0};
    return d;
}
const Deliverable& Marbel() {
    static const Deliverable d{"Marbel", TARVIK_LIB_MARBEL, 5};
    return d;
}
const Deliverable& Ostryk() {
    static const Deliverable d{"Ostryk", TARVIK_LIB_OSTRYK, 1};
    return d;
}

}  // namespace tarvik::integration
