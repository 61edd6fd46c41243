// Lines driven by what clients send: at most a few a second (ten unless set),
// so that no flood of requests can fill the operator's disk. Lines held back
// are counted, and the count is logged once their second is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace mowra::server {

class RateLimitedLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDefaultLinesPerSecond = 10;

    // `linesPerSecond` 0: every line is shown.
    RateLimitedLog(std::function<void(const std::string&)> log, int linesPerSecond = kDefaultLinesPerSecond)
        : log_(std::move(log)), linesPerSecond_(linesPerSecond) {}

    void Line(const std::string& line, Clock::time_point now = Clock::now());
    // Logs the count of lines held back once their second is over; call it
    // now and then, so that the count comes when a flood stops too.
    void Flush(Clock::time_point now = Clock::now());

private:
    void Write(const std::string& line) const {
        if (log_) log_(line);
    }

    std::function<void(const std::string&)> log_;
    int linesPerSecond_;
    Clock::time_point windowStart_{};
    int inWindow_ = 0;
    std::uint64_t heldBack_ = 0;  // in the current window, not yet reported
};

}  // namespace mowra::server
