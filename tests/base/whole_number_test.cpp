/*
 * Runs ParseWholeNumber over two tables, one of texts it must turn into a number and one of texts
 * it must refuse. Each row brings its own inclusive bounds, so narrow ranges and the ends of the
 * 64-bit range go through the same loop. Refusals are compared by their complete message, so the
 * wording, the printed bounds and the quoting of the text are fixed here and a change to them must
 * be made in the table too.
 */
#include "base/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using mowra::ParseWholeNumber;

// The magnitude of kMin64 is one more than kMax64, so its row would catch a parser that builds the
// positive number in a signed 64-bit integer and negates it afterwards.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct Accepted {
    const char* text;
    std::int64_t min, max, value;
};

const Accepted kAccepted[] = {
    {"1", 1, 13, 1},    // the lower bound itself
    {"13", 1, 13, 13},  // the upper bound itself
    {"007", 1, 13, 7},  // leading zeros are still decimal
    {"0", 0, 0, 0},
    {"-5", -10, 10, -5},  // a minus sign where negatives are allowed
    {"4294967295", 0, 4294967295, 4294967295},
    {"9223372036854775807", 0, kMax64, kMax64},
    {"-9223372036854775808", kMin64, 0, kMin64},
};

TEST(WholeNumber, AcceptsDigitsWithinBounds) {
    for (const Accepted& c : kAccepted) {
        SCOPED_TRACE(c.text);
        const mowra::Result<std::int64_t> parsed = ParseWholeNumber(c.text, c.min, c.max);
        // The streamed operand is evaluated only when the expectation fails, so Failure() is not
        // asked of a result that holds a value. EXPECT rather than ASSERT lets the remaining rows
        // run.
        EXPECT_TRUE(parsed.Ok()) << parsed.Failure().message;
        if (parsed.Ok()) {
            EXPECT_EQ(*parsed, c.value);
        }
    }
}

struct Refused {
    // A std::string and not a C string, because one row contains a NUL byte that must count as
    // part of the text.
    std::string text;
    std::int64_t min, max;
    std::string message;
};

const Refused kRefused[] = {
    {"abc", 1, 13, "expected a whole number from 1 to 13, got 'abc'"},
    {"", 1, 13, "expected a whole number from 1 to 13, got ''"},
    {"0", 1, 13, "expected a whole number from 1 to 13, got '0'"},    // one below
    {"14", 1, 13, "expected a whole number from 1 to 13, got '14'"},  // one above
    {"-1", 0, 10, "expected a whole number from 0 to 10, got '-1'"},
    {"-0", 0, 10, "expected a whole number from 0 to 10, got '-0'"},  // no sign where none is allowed
    {"-", -5, 5, "expected a whole number from -5 to 5, got '-'"},
    {"+3", 1, 13, "expected a whole number from 1 to 13, got '+3'"},
    {" 3", 1, 13, "expected a whole number from 1 to 13, got ' 3'"},
    {"3 ", 1, 13, "expected a whole number from 1 to 13, got '3 '"},
    {"3x", 1, 13, "expected a whole number from 1 to 13, got '3x'"},
    {"2.5", 1, 13, "expected a whole number from 1 to 13, got '2.5'"},
    {"0x10", 0, 100, "expected a whole number from 0 to 100, got '0x10'"},
    {"1e3", 0, 10000, "expected a whole number from 0 to 10000, got '1e3'"},
    // Past what 64 bits hold: refused, not wrapped.
    {"9223372036854775808", 0, kMax64,
     "expected a whole number from 0 to 9223372036854775807, got '9223372036854775808'"},
    {"18446744073709551617", 0, 100, "expected a whole number from 0 to 100, got '18446744073709551617'"},
    // A control byte or a backslash is shown escaped; a long text is cut.
    {std::string("1\x1b[2J", 5), 1, 9, "expected a whole number from 1 to 9, got '1\\x1B[2J'"},
    {std::string("4\0", 2), 1, 9, "expected a whole number from 1 to 9, got '4\\x00'"},
    {"'\\", 1, 9, "expected a whole number from 1 to 9, got ''\\x5C'"},
    {std::string(70, '9'), 1, 9, "expected a whole number from 1 to 9, got '" + std::string(60, '9') + "...'"},
};

TEST(WholeNumber, RefusesWithTheBoundsAndTheTextQuoted) {
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(c.text);
        const mowra::Result<std::int64_t> parsed = ParseWholeNumber(c.text, c.min, c.max);
        // As above in reverse: the value is read only if the text was wrongly accepted.
        EXPECT_FALSE(parsed.Ok()) << *parsed;
        if (!parsed.Ok()) {
            EXPECT_EQ(parsed.Failure().message, c.message);
        }
    }
}

}  // namespace
