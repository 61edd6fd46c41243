// A TCP proxy on 127.0.0.1 between game clients and a game server that
// loses what a bad network loses: requests that never reach the server,
// replies the server wrote that never reach the client, held polls cut off
// before their answer. Written on POSIX sockets, not on the layer under test.
// One request per connection, as the game speaks. Requests reach the server in
// the order their connections were made, as the fault harness's layer
// delivers them: reordering is not one of the faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tests/server/model_transport.h"

namespace online_test {

using mowra::server::testing::FaultCounts;
using mowra::server::testing::FaultPlan;

class LossyProxy {
public:
    // Listens on a free loopback port and passes each connection on to
    // 127.0.0.1:serverPort, with the faults of `plan` drawn from `seed`.
    LossyProxy(std::uint16_t serverPort, FaultPlan plan, std::uint32_t seed);
    // Stops accepting and waits for the connections in progress.
    ~LossyProxy();
    LossyProxy(const LossyProxy&) = delete;
    LossyProxy& operator=(const LossyProxy&) = delete;

    std::uint16_t Port() const { return port_; }
    bool Listening() const { return listenFd_ >= 0; }
    FaultCounts Counts() const;
    int Connections() const { return connections_.load(); }

private:
    enum class Fate { Deliver, LoseRequest, LoseReply, CutWait };

    void Accept();
    void Carry(int client, int ticket);
    // Waits until every earlier connection has passed its request on (or
    // lost it, or closed without one).
    void WaitForTurn(int ticket);
    void PassTurn();
    Fate Draw(const std::string& request, int& cutAfterMs);

    std::uint16_t serverPort_;
    FaultPlan plan_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;  // the generator, the counts and the carriers' number
    std::condition_variable carriersDone_;
    std::mt19937 random_;
    FaultCounts counts_;
    int carriers_ = 0;    // connections in progress, each on a thread of its own
    int nextTicket_ = 0;  // accepted connections, numbered in order
    int turn_ = 0;        // the ticket whose request goes to the server next
    std::condition_variable turnPassed_;
};

}  // namespace online_test
