// Text conversions shared inside the device.
#pragma once

#include <string>

namespace mowra::platform {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

}  // namespace mowra::platform
