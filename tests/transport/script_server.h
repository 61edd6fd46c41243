// A scripted game server on 127.0.0.1 for the transport tests, written
// straight on POSIX sockets (not on the layer under test). Each accepted
// connection runs the script on the server's thread, one connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace transport_test {

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    // Reads until the blank line that ends a request, the peer's close or 2 s.
    std::string ReadRequest();
    void Send(const std::string& bytes);
    // True when the peer closed (or reset) the connection within the time.
    bool WaitForPeerClose(std::chrono::milliseconds limit);
    // Closes so that the peer sees a reset instead of an orderly close.
    void Reset();
    int Fd() const { return fd_; }

private:
    int fd_;
};

class ScriptServer {
public:
    using Script = std::function<void(Connection&, int index)>;

    // Listens on a free loopback port; every connection runs `script` and is
    // then closed (unless the script reset it).
    explicit ScriptServer(Script script);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::uint16_t Port() const { return port_; }
    int Connections() const { return connections_.load(); }
    // The requests read with ReadRequest, in order.
    std::vector<std::string> Requests() const;

    // A loopback port on which nothing listens (just released).
    static std::uint16_t ClosedPort();

private:
    friend class Connection;
    void Serve();

    Script script_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Counts this process's open descriptors.
int OpenDescriptors();

}  // namespace transport_test
