#include "http/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(Trim, RemovesCWhiteSpaceAtBothEndsOnly) {
    const TextCase cases[] = {
        {"  a b \r\n", "a b"},      {"    ", ""}, {"", ""}, {"\t\v\f\r\n x \t\v\f\r\n", "x"},
        {"a  b", "a  b"},            // inner white space stays
        {"\xA0x\xA0", "\xA0x\xA0"},  // no-break space is not white space in the C locale
        {"\0x\0"s, "\0x\0"s},        // nor is a zero byte
    };
    for (const auto& c : cases) {
        std::string s = c.input;
        HTTP::Trim(s);
        EXPECT_EQ(s, c.expected) << "input '" << c.input << "'";
    }
}

TEST(ToUpper, ChangesOnlyAsciiLetters) {
    const TextCase cases[] = {
        {"get", "GET"},
        {"HTTP/1.1", "HTTP/1.1"},
        {"Keep-alive 9z", "KEEP-ALIVE 9Z"},
        {"\xE9\xFF`{", "\xE9\xFF`{"},  // bytes beside and above a-z are left alone
    };
    for (const auto& c : cases) {
        std::string s = c.input;
        HTTP::ToUpper(s);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(StrToInt, FollowsAtoiAndSaturatesBeyond32Bits) {
    const struct {
        std::string input;
        int expected;
    } cases[] = {
        {"42abc", 42},
        {" -7", -7},
        {"x", 0},
        {"", 0},
        {"+15", 15},
        {"- 5", 0},  // the sign must touch the digits
        {"--5", 0},
        {"\t\n\v\f\r 12", 12},
        {"007", 7},
        {"1 2", 1},
        {"12\0"
         "34"s,
         12},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTP::StrToInt(c.input), c.expected) << "input '" << c.input << "'";
}

TEST(IntToStr, WritesPlainDecimalAndRoundTrips) {
    EXPECT_EQ(HTTP::IntToStr(0), "0");
    EXPECT_EQ(HTTP::IntToStr(-5), "-5");
    EXPECT_EQ(HTTP::IntToStr(1000000), "1000000");
    EXPECT_EQ(HTTP::IntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(HTTP::IntToStr(INT_MAX), "2147483647");
    for (const int n : {INT_MIN, INT_MIN + 1, -100, -1, 0, 1, 9, 10, 65535, INT_MAX - 1, INT_MAX})
        EXPECT_EQ(HTTP::StrToInt(HTTP::IntToStr(n)), n);
}

TEST(UrlDecode, DecodesEscapesAndPlusAndDropsStrayPercents) {
    const TextCase cases[] = {
        {"a%20b+c", "a b c"},
        {"%41%42", "AB"},
        {"100%", "100"},
        {"%zz", "zz"},
        {"%4", "4"},
        {"%2x", "2x"},
        {"a%00b", "a"},
        {"%e9", "\xE9"},
        {"%E9%c3%A9", "\xE9\xC3\xA9"},  // both cases of hex digits
        {"%%41", "A"},                  // the first "%" is dropped, the second starts an escape
        {"%2", "2"},
        {"%", ""},
        {"%25", "%"},  // an escaped "%" is not decoded again
        {"%2B+", "+ "},
        {"a\0b"s, "a"},  // input ends at its first zero byte
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTP::UrlDecode(c.input), c.expected) << "input '" << c.input << "'";
}

TEST(UnicodeEscape, EscapesEveryUnitOfTheAnsiText) {
    const TextCase cases[] = {
        {"/", "%u002F"},    {"ab", "%u0061%u0062"},          {"", ""}, {"\xE9", "%u00E9"},
        {"\x80", "%u20AC"},  // the code page, not a plain widening: 0x80 is the euro sign
        {"\x9F", "%u0178"}, {"a\0b"s, "%u0061%u0000%u0062"},  // an explicit length converts zero bytes too
    };
    for (const auto& c : cases) EXPECT_EQ(HTTP::UnicodeEscape(c.input), c.expected);
}

TEST(UnicodeEscape, HandlesTextLongerThanOneConversionChunk) {
    const std::string path(10000, 'a');
    const std::string escaped = HTTP::UnicodeEscape(path);
    ASSERT_EQ(escaped.size(), path.size() * 6);
    for (std::size_t i = 0; i < escaped.size(); i += 6) ASSERT_EQ(escaped.compare(i, 6, "%u0061"), 0) << "at " << i;
}

}  // namespace
