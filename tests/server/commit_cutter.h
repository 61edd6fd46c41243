// Between the server processes and redis-server: passes every byte both ways.
// Armed, it lets the next transaction that writes a game record (MULTI, SET
// mowra:g:..., EXEC) reach redis-server and, once redis-server answers (it
// has committed the move), runs `cut` - which stops redis-server - instead of
// passing the answer on: the process sent its commit and lost the reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace mowra::server::testing {

class CommitCutter {
public:
    CommitCutter(std::uint16_t redisPort, std::function<void()> cut);
    ~CommitCutter();
    CommitCutter(const CommitCutter&) = delete;
    CommitCutter& operator=(const CommitCutter&) = delete;

    bool Running() const { return port_ != 0; }
    std::uint16_t Port() const { return port_; }
    void Arm() { armed_ = true; }
    // Commits whose reply was kept from their process.
    int Cuts() const { return cuts_; }

private:
    void Relay();

    std::uint16_t redisPort_;
    std::function<void()> cut_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<int> cuts_{0};
    std::thread thread_;
};

}  // namespace mowra::server::testing
