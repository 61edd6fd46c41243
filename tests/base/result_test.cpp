/*
 * Exercises a Result that holds either a value or an Error: small helpers that refuse odd numbers
 * send both through MOWRA_TRY and MOWRA_CHECK, and WithContext is checked for its prefix.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mowra::Error;
using mowra::Result;

Result<int> Half(int n) {
    if (n % 2 != 0) return Error{std::to_string(n) + " is odd"};
    return n / 2;
}

// Halves twice, passing the first failure on untouched.
Result<int> Quarter(int n) {
    // 12 becomes 6 here and 3 on the next line; 7 returns from here, while 6 passes as 3 and fails
    // below.
    MOWRA_TRY(const int half, Half(n));
    MOWRA_TRY(const int quarter, Half(half));
    return quarter;
}

Result<void> CheckEven(int n) {
    if (n % 2 != 0) return Error{"odd"};
    return {};
}

Result<std::string> Described(int n) {
    // A Result<void> has no value to bind, so only its error can leave here, as a
    // Result<std::string>.
    MOWRA_CHECK(CheckEven(n));
    return std::string("even");
}

TEST(Result, TryPassesTheValueOnOrReturnsTheFirstError) {
    ASSERT_TRUE(Quarter(12).Ok());
    EXPECT_EQ(*Quarter(12), 3);
    EXPECT_EQ(Quarter(7).Failure().message, "7 is odd");
    EXPECT_EQ(Quarter(6).Failure().message, "3 is odd");  // the second step's error
}

TEST(Result, CheckReturnsTheErrorOfWorkThatFailed) {
    EXPECT_EQ(*Described(4), "even");
    ASSERT_FALSE(Described(5).Ok());
    EXPECT_EQ(Described(5).Failure().message, "odd");
}

TEST(Result, ContextGoesBeforeTheMessage) {
    EXPECT_EQ(mowra::WithContext("MOWRA_ZOOM", Error{"expected 1 to 8"}).message, "MOWRA_ZOOM: expected 1 to 8");
}

}  // namespace
