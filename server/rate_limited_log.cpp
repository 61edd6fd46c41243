/*
 * Counts lines in windows of at least a second, each opened by a line arriving after the last
 * expired; lines over the limit only raise a counter that Flush later reports.
 */
#include "server/rate_limited_log.h"

namespace mowra::server {

void RateLimitedLog::Line(const std::string& line, Clock::time_point now) {
    if (now - windowStart_ >= std::chrono::seconds(1)) {
        // Flushed before windowStart_ moves: Flush reports nothing in a young window.
        Flush(now);
        windowStart_ = now;
        inWindow_ = 0;
    }
    if (linesPerSecond_ == 0 || inWindow_ < linesPerSecond_) {
        ++inWindow_;
        Write(line);
    } else {
        ++heldBack_;
    }
}

void RateLimitedLog::Flush(Clock::time_point now) {
    if (heldBack_ == 0 || now - windowStart_ < std::chrono::seconds(1)) return;
    Write(std::to_string(heldBack_) + " more client lines in the last second not shown");
    heldBack_ = 0;
}

}  // namespace mowra::server
