// Compiled once per deliverable with TARVIK_MODEL_CODE; the only thing in which the three differ.
// Everything else about the model comes from its row in the profile table.
#include "exports/library_state.h"

#ifndef TARVIK_MODEL_CODE
#error "TARVIK_MODEL_CODE names the deliverable: 0 Quenda, 5 Marbel, 1 Ostryk"
#endif

namespace tarvik {

DriverIdentity DeliverableIdentity() { return IdentityOf(TARVIK_MODEL_CODE); }

}  // namespace tarvik
