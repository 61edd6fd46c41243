// Stands in for the device's MultiByteToWideChar while the platform library is
// not part of the build: Windows-1252 to wide characters, with the device's
// calling convention (length -1 = up to and including the zero, out size 0 =
// ask for the size). Only built when there is no mowra_platform target.
#include "platform/win32.h"

#include <cstring>

namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
const wchar_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR out, int outSize)
{
    if (text == nullptr || length < -1)
        return 0;
    const int count = length == -1 ? static_cast<int>(std::strlen(text)) + 1 : length;
    if (outSize == 0)
        return count;
    if (out == nullptr || outSize < count)
        return 0;
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out[i] = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<wchar_t>(byte);
    }
    return count;
}
