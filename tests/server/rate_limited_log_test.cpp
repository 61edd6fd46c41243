// The limit on log lines that clients bring about, on a clock of the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/rate_limited_log.h"

namespace mowra::server {
namespace {

using std::chrono::milliseconds;

struct Recorded {
    std::vector<std::string> lines;
    RateLimitedLog log;
    explicit Recorded(int perSecond) : log([this](const std::string& line) { lines.push_back(line); }, perSecond) {}
};

TEST(RateLimitedLog, ShowsTheFirstLinesOfEachSecondAndCountsTheRest) {
    Recorded r(10);
    const auto start = RateLimitedLog::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 25; ++i) r.log.Line("line " + std::to_string(i), start + milliseconds(i));
    ASSERT_EQ(r.lines.size(), 10u);
    EXPECT_EQ(r.lines.back(), "line 9");
    r.log.Flush(start + milliseconds(900));
    EXPECT_EQ(r.lines.size(), 10u) << "the count waits for the second to end";
    // The flood stopped: the count comes with the next look, without a new line.
    r.log.Flush(start + milliseconds(1000));
    ASSERT_EQ(r.lines.size(), 11u);
    EXPECT_EQ(r.lines.back(), "15 more client lines in the last second not shown");
    r.log.Flush(start + milliseconds(3000));
    EXPECT_EQ(r.lines.size(), 11u) << "counted once";
    // A new second: ten again, the count of the one before first.
    for (int i = 0; i < 12; ++i) r.log.Line("later", start + milliseconds(5000 + i));
    r.log.Line("next", start + milliseconds(6000));
    EXPECT_EQ(r.lines.size(), 11u + 10u + 2u);
    EXPECT_EQ(r.lines[21], "2 more client lines in the last second not shown");
    EXPECT_EQ(r.lines[22], "next");
}

TEST(RateLimitedLog, ZeroShowsEveryLine) {
    Recorded r(0);
    for (int i = 0; i < 100; ++i) r.log.Line("line");
    r.log.Flush();
    EXPECT_EQ(r.lines.size(), 100u);
}

}  // namespace
}  // namespace mowra::server
