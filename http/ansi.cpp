#include "http/ansi.h"

#include "platform/win32.h"

#include <algorithm>

namespace HTTP {

namespace {

// The ANSI code page is single-byte, so cutting the text anywhere gives the same
// units as converting it whole; chunks keep the length inside an int and the
// scratch buffer small.
constexpr std::size_t kChunkBytes = 4096;

void AppendUtf16(std::u16string& out, wchar_t unit) {
    const auto cp = static_cast<std::uint32_t>(unit);
    if (cp <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(cp));
    } else if (cp <= 0x10FFFF) {  // wchar_t is 32 bits here; UTF-16 needs a surrogate pair
        const std::uint32_t v = cp - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    wchar_t wide[kChunkBytes];
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), kChunkBytes);
        const int got =
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(n), wide, static_cast<int>(kChunkBytes));
        for (int i = 0; i < got; ++i) AppendUtf16(out, wide[i]);
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace HTTP
