// A line on a terminal that shows a long piece of work is still running:
// "mowra-engine: TEXT... N s", rewritten every period once the work has run
// longer than the delay, and erased when the work ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace mowra::engine_tool {

class SlowWorkNotice {
public:
    // Shows nothing when `out` is null (standard error is not a terminal).
    SlowWorkNotice(std::FILE* out, std::string text, std::chrono::milliseconds delay = std::chrono::seconds(1),
                   std::chrono::milliseconds period = std::chrono::seconds(1));
    // The work is over: stops the notice and erases its line.
    ~SlowWorkNotice();
    SlowWorkNotice(const SlowWorkNotice&) = delete;
    SlowWorkNotice& operator=(const SlowWorkNotice&) = delete;

private:
    void Run();

    std::FILE* out_;
    std::string text_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace mowra::engine_tool
