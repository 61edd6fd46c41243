/*
 * Accepts loopback connections on a thread of its own and hands each to the test's script, which
 * reads, sends and waits through a Connection. The constructor binds and listens before it starts
 * the thread, so clients can connect as soon as it returns. Serve runs one script to its end
 * before it accepts again. Requests that a script reads are logged in the server under its mutex,
 * where the test thread fetches a copy.
 */
#include "tests/transport/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace transport_test {
namespace {

// A Connection knows only its descriptor, so ReadRequest finds the log of its server through
// these. Serve sets them for its own thread, which keeps several servers apart; on other threads
// they stay null and nothing is logged.
thread_local std::vector<std::string>* currentLog = nullptr;
thread_local std::mutex* currentMutex = nullptr;

bool WaitReadable(int fd, std::chrono::milliseconds limit) {
    // poll also reports a hangup or an error as an event, so true means that recv will not block,
    // not that there are bytes.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

std::string Connection::ReadRequest() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (text.find("\r\n\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(fd_, left)) break;
        char buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (currentLog != nullptr) {
        std::lock_guard lock(*currentMutex);
        currentLog->push_back(text);
    }
    return text;
}

void Connection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return; otherwise SIGPIPE could end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool Connection::WaitForPeerClose(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);  // still look once
        if (!WaitReadable(fd_, left)) return false;
        // Bytes that arrive while waiting are read and dropped, because the close can be seen only
        // after them.
        char buffer[512];
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

void Connection::Reset() {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // Tells Serve that the descriptor is already closed. Closing the old number again could hit a
    // descriptor opened since by another thread.
    fd_ = -1;
}

ScriptServer::ScriptServer(Script script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(listenFd_, 16);
    thread_ = std::thread([this] { Serve(); });
}

ScriptServer::~ScriptServer() {
    stop_ = true;
    // Serve sees the flag within about 20 ms when idle, but a running script is waited for. The
    // listening socket is closed only afterwards, as the thread still polls it.
    thread_.join();
    ::close(listenFd_);
}

void ScriptServer::Serve() {
    currentLog = &requests_;
    currentMutex = &mutex_;
    while (!stop_) {
        if (!WaitReadable(listenFd_, std::chrono::milliseconds(20))) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int index = connections_++;
        Connection connection(fd);
        script_(connection, index);
        if (connection.Fd() >= 0) ::close(connection.Fd());
    }
}

std::vector<std::string> ScriptServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint16_t ScriptServer::ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

int OpenDescriptors() {
    int count = 0;
    // The iterator's own descriptor is counted too, which cancels out when two counts are
    // compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace transport_test
