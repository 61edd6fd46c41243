// MultiByteToWideChar / WideCharToMultiByte for the device's two code pages:
// the ANSI page (Windows-1252) and UTF-8. Wide characters are whole code
// points here (wchar_t is 32 bits on this platform).
#include "platform/codepage.h"

#include "platform/win32.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the page leaves undefined map
// to the C1 control with the same number, as Windows maps them.
constexpr std::array<char32_t, 32> kHigh1252 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

// Outside 0x80..0x9F a byte's value is its code point; inside, the table decides, so 0x80 gives
// U+20AC while 0xE9 stays U+00E9.
char32_t FromAnsi(unsigned char byte) { return (byte >= 0x80 && byte <= 0x9F) ? kHigh1252[byte - 0x80] : byte; }

// The Windows-1252 byte for a code point, or -1 when the page lacks it.
int ToAnsi(char32_t c) {
    // Code points 0x80..0x9F must go on to the table search: U+0081 is found at index 1 and
    // returns 0x81, but U+0080 has no entry and returns -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == c) return 0x80 + i;
    return -1;
}

// Surrogates and values above 0x10FFFF have no UTF-8 form, so decoder and encoder both replace
// them.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 sequence from [p, end); malformed input yields U+FFFD and
// consumes one byte, as the desktop's decoder does without MB_ERR_INVALID_CHARS.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
    // Reads before any bounds check, so callers must ensure p < end.
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    // The smallest code point that needs this sequence length; a smaller result is an overlong
    // form, such as C0 80 for zero.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        min = 0x10000;
    } else
        return kReplacement;
    // Looks ahead on a copy, so that p stays just past the lead byte if the sequence fails: E2 82
    // 41 gives U+FFFD, U+FFFD, 'A', and the 'A' is not lost.
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i) {
        if (q == end || (*q & 0xC0) != 0x80) return kReplacement;
        // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (*q++ & 0x3F);
    }
    if (c < min || !IsScalar(c)) return kReplacement;
    p = q;
    return c;
}

void EncodeUtf8(char32_t c, std::string& out) {
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits (3) go into the lead byte, the low six (0x29) into
        // the continuation byte.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

}  // namespace

namespace mowra::platform {

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    // Each wchar_t is encoded alone, so a surrogate pair is not joined but comes out as two
    // U+FFFD.
    for (wchar_t c : text) EncodeUtf8(static_cast<char32_t>(c), out);
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) out += static_cast<wchar_t>(DecodeUtf8(p, end));
    return out;
}

}  // namespace mowra::platform

// The flags are ignored: malformed UTF-8 turns into U+FFFD and does not fail the call.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int outSize) {
    if (!KnownCodePage(codePage) || text == nullptr || length == 0 || length < -1 || outSize < 0 ||
        (outSize > 0 && out == nullptr))
        return 0;
    // -1: up to and including the terminating zero.
    const std::size_t byteCount = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    // The whole result is built first, so its exact length is known and a buffer that is too small
    // is left untouched.
    std::wstring wide;
    auto p = reinterpret_cast<const unsigned char*>(text);
    const auto end = p + byteCount;
    if (codePage == CP_UTF8) {
        while (p < end) wide += static_cast<wchar_t>(DecodeUtf8(p, end));
    } else {
        for (; p < end; ++p) wide += static_cast<wchar_t>(FromAnsi(*p));
    }
    // A size of zero asks for the length needed: "abc" with length -1 gives 4, with length 3 it
    // gives 3 and no terminator is counted or written.
    if (outSize == 0) return static_cast<int>(wide.size());
    if (wide.size() > static_cast<std::size_t>(outSize)) return 0;  // buffer too small
    std::copy(wide.begin(), wide.end(), out);
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int outSize, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    if (!KnownCodePage(codePage) || text == nullptr || length == 0 || length < -1 || outSize < 0 ||
        (outSize > 0 && out == nullptr))
        return 0;
    const std::size_t count = length == -1 ? std::wcslen(text) + 1 : static_cast<std::size_t>(length);
    std::string bytes;
    bool defaulted = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        if (codePage == CP_UTF8) {
            // UTF-8 output never sets `defaulted`, even where U+FFFD replaces a surrogate.
            EncodeUtf8(c, bytes);
            continue;
        }
        const int b = ToAnsi(c);
        if (b >= 0) {
            bytes += static_cast<char>(b);
        } else {
            // Only the first byte of defaultChar is used, once per character the page lacks.
            bytes += defaultChar != nullptr ? *defaultChar : '?';
            defaulted = true;
        }
    }
    // Set ahead of the size checks, so a length query or a buffer that is too small still reports
    // it; rejected arguments leave it unwritten.
    if (usedDefault != nullptr) *usedDefault = defaulted ? TRUE : FALSE;
    if (outSize == 0) return static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<std::size_t>(outSize)) return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}
