/*
 * Builds the Driver from its identity, with the model's profile and the link for that model, and
 * takes it down by releasing the port before freeing the text buffers. A port lookup that throws
 * counts as no port.
 */
#include "core/driver.h"

#include "core/frames.h"
#include "core/settings_store.h"

namespace tarvik {

Driver::Driver(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
               DisplaySwitch displaySwitch)
    : os(platform),
      identity(identity),
      profile(ProfileOf(identity.printerModel)),
      link_(platform, identity.printerModel),
      portLookup_(std::move(portLookup)),
      displaySwitch_(std::move(displaySwitch)) {}

// Without an explicit lookup, the port name comes from the settings store through the same
// platform, and no display switch is given.
Driver::Driver(Platform& platform, const DriverIdentity& identity)
    : Driver(platform, identity, [&platform] { return tarvik::LookUpPort(platform); }) {}

Driver::~Driver() {
    link_.ReleasePort();
    FreeTextBuffers(os, text_);
}

ResultCode Driver::SendCan() { return tarvik::SendCan(link_); }

std::optional<std::string> Driver::LookUpPort() const {
    if (!portLookup_) return std::nullopt;
    try {
        return portLookup_();
    } catch (...) {
        // A lookup that cannot finish (the system out of memory) leaves the port unknown.
        return std::nullopt;
    }
}

}  // namespace tarvik
