// FP_DRIVERINFO's version: the file version of the library as text.
#pragma once

#include <optional>
#include <string>

namespace tarvik {

class Platform;

// What a host reads as the version when the file's own cannot be read.
constexpr char kFallbackVersion[] = "1.4.0.1";

// major.minor.build.revision of the library's file ("1.4.2.35"); nothing when the platform cannot
// read it.
std::optional<std::string> FileVersionText(Platform& platform);

}  // namespace tarvik
