// Reading the device settings from MOWRA_* environment variables.
#pragma once

#include "base/result.h"
#include "platform/device.h"

#include <functional>
#include <optional>
#include <string>

namespace mowra::platform {

// Looks a variable up; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Parses every MOWRA_* setting. Video stays Auto when MOWRA_VIDEO is unset. A
// failure names the setting and the value.
Result<device::Settings> ParseSettings(const EnvLookup& lookup);

// The process environment as an EnvLookup.
EnvLookup ProcessEnvironment();

// The one way a program reads its device settings: parsed, or nullopt after
// "PROGRAM: what is wrong" on standard error, which the program's main turns
// into exit status 2. Video::Auto is left to the caller, who knows its screen.
std::optional<device::Settings> ReadSettings(const char* program, const EnvLookup& lookup = ProcessEnvironment());

const char* PixelFormatName(device::PixelFormat format);

}  // namespace mowra::platform
