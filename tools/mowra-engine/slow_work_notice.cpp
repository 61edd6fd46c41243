/*
 * Runs a timer thread that rewrites one status line until the owner is destroyed. The destructor
 * sets a flag under the mutex, wakes the thread and joins it, so the line is erased before
 * destruction ends. With no output stream no thread starts.
 */
#include "tools/mowra-engine/slow_work_notice.h"

namespace mowra::engine_tool {

SlowWorkNotice::SlowWorkNotice(std::FILE* out, std::string text, std::chrono::milliseconds delay,
                               std::chrono::milliseconds period)
    : out_(out), text_(std::move(text)), delay_(delay), period_(period) {
    if (out_ != nullptr) thread_ = std::thread([this] { Run(); });
}

SlowWorkNotice::~SlowWorkNotice() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SlowWorkNotice::Run() {
    const auto start = std::chrono::steady_clock::now();
    bool shown = false;
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = start + delay_;
    // The wait gives false at a timeout, which draws the line, and true once done_ is set, even if
    // that came before the wait.
    while (!wake_.wait_until(lock, next, [this] { return done_; })) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        // \r and "erase to the end of the line": the line is rewritten in place.
        std::fprintf(out_, "\rmowra-engine: %s... %lld s\033[K", text_.c_str(), static_cast<long long>(seconds));
        std::fflush(out_);
        shown = true;
        // Stepping from the planned time, not from now, keeps printing delays from adding up.
        next += period_;
    }
    if (shown) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
}

}  // namespace mowra::engine_tool
