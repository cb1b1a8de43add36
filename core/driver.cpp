#include "core/driver.h"

#include "core/frames.h"
#include "core/settings_store.h"

namespace tarvik {

Driver::Driver(Platform& platform, const DriverIdentity& identity, PortLookup portLookup,
               DisplaySwitch displaySwitch)
    : Os(platform),
      Identity(identity),
      Profile(ProfileOf(identity.PrinterModel)),
      link_(platform, identity.PrinterModel),
      portLookup_(std::move(portLookup)),
      displaySwitch_(std::move(displaySwitch)) {}

Driver::Driver(Platform& platform, const DriverIdentity& identity)
    : Driver(platform, identity, [&platform] { return tarvik::LookUpPort(platform); }) {}

Driver::~Driver() {
    link_.ReleasePort();
    FreeTextBuffers(Os, text_);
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
