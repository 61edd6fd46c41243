// A bounded wait for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace mowra_test {

// Polls until `done` holds or the limit passes; returns done().
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5),
               std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace mowra_test
