// Text conversions shared inside the device.
#pragma once

#include <string>

namespace mowra::platform {

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);

}  // namespace mowra::platform
