// The ANSI code page (Windows-1252) and UTF-8 conversions.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Widens the byte values 0 to 255 and narrows them again. The length is passed as 256 rather than
// -1 because byte 0 is part of the data and would end a terminated string at once.
TEST(CodePage, AllAnsiBytesRoundTrip) {
    char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    wchar_t wide[256];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, 256, wide, 256), 256);
    char back[256];
    // Starts as TRUE, so the check below passes only if the call itself writes FALSE.
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 256, back, 256, nullptr, &usedDefault), 256);
    EXPECT_FALSE(usedDefault);
    // The cast is needed where char is signed: byte 0x80 would otherwise compare as -128 instead
    // of 128.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>(back[i]), i) << "byte " << i;
}

TEST(CodePage, AnsiHighBytesMapAsTheDesktopMapsThem) {
    struct Case {
        unsigned char byte;
        wchar_t expected;
    };
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no printable character in Windows-1252 and must map to
    // the control code of the same value, not fail. 0x80 shows the other case: it becomes U+20AC,
    // the euro sign.
    const Case cases[] = {
        {0x41, L'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
        {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        const char in = static_cast<char>(c.byte);
        wchar_t out = 0;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1), 1);
        EXPECT_EQ(static_cast<unsigned>(out), static_cast<unsigned>(c.expected)) << std::hex << int{c.byte};
    }
}

TEST(CodePage, LengthMinusOneIncludesTheTerminatorAndSizeZeroAsksForTheSize) {
    // With -1 the count covers three letters and the terminator, 4. An explicit length of 3 adds
    // no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    wchar_t out[4] = {L'x', L'x', L'x', L'x'};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 4), 4);
    EXPECT_EQ(std::wstring(out), L"abc");

    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 3), 0) << "too small a buffer must fail";
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(1234, 0, "abc", -1, out, 4), 0) << "unknown code page";

    // The euro sign takes three bytes in UTF-8 and the terminator one, so a two-byte buffer must
    // fail.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    char narrow[2];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20AC", -1, narrow, 2, nullptr, nullptr), 0);
}

TEST(CodePage, CharactersOutsideTheAnsiPageBecomeTheDefault) {
    char out[8] = {};
    BOOL usedDefault = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a\u4E2Db", 3, out, 8, nullptr, &usedDefault), 3);
    EXPECT_EQ(std::string(out, 3), "a?b");
    EXPECT_TRUE(usedDefault);
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u4E2D", 1, out, 8, "*", &usedDefault), 1);
    EXPECT_EQ(out[0], '*');
    // The flag is still TRUE from the call before, so this also checks that a conversion without
    // substitution resets it.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20AC", 1, out, 8, nullptr, &usedDefault), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x80);
    EXPECT_FALSE(usedDefault);
}

TEST(CodePage, Utf8RoundTripsAndMalformedBytesBecomeReplacements) {
    const std::string text = "Mowra \xE2\x82\xAC \xF0\x9F\x8E\xB2";  // euro sign, a die (beyond 16 bits)
    wchar_t wide[32];
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 32);
    // "Mowra " fills indices 0 to 5, the euro sign 6, a space 7, the die 8 and the terminator 9,
    // which makes 10. The die is one element only because wchar_t holds 32 bits here; a surrogate
    // pair would give 11.
    ASSERT_EQ(n, 10);
    EXPECT_EQ(static_cast<unsigned>(wide[6]), 0x20ACu);
    EXPECT_EQ(static_cast<unsigned>(wide[8]), 0x1F3B2u);
    char back[32];
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 32, nullptr, nullptr), static_cast<int>(text.size()) + 1);
    EXPECT_EQ(std::string(back), text);

    struct Bad {
        const char* bytes;
        int expectedChars;
    };
    // One replacement is expected per bad byte, not per sequence: the cut-off E2 82 gives 2, the
    // overlong C0 AF 2, and the encoded surrogate ED A0 80 gives 3.
    const Bad bad[] = {{"\xC3", 1}, {"\xE2\x82", 2}, {"\xC0\xAF", 2}, {"\xED\xA0\x80", 3}, {"\xFF", 1}};
    for (const Bad& b : bad) {
        wchar_t out[8];
        const int len = static_cast<int>(std::string(b.bytes).size());
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, b.bytes, len, out, 8), b.expectedChars) << b.bytes;
        for (int i = 0; i < b.expectedChars; ++i) EXPECT_EQ(static_cast<unsigned>(out[i]), 0xFFFDu);
    }
}

}  // namespace
