// Kept apart from the other text operations: only this one needs the device's
// code-page conversion, so users of StrToInt and friends do not link it in.
#include "http/text.h"

#include "http/ansi.h"

#include <cstdio>

namespace HTTP {

std::string UnicodeEscape(const std::string& s) {
    const std::u16string units = AnsiToUtf16(s);
    std::string out;
    out.reserve(units.size() * 6);
    char escape[8];
    for (const char16_t unit : units) {
        std::snprintf(escape, sizeof escape, "%%u%04X", static_cast<unsigned>(unit));
        out.append(escape, 6);
    }
    return out;
}

}  // namespace HTTP
