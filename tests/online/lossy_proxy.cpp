#include "tests/online/lossy_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace online_test {
namespace {

using Clock = std::chrono::steady_clock;

// Longest any one connection is carried: far past the server's hold.
constexpr auto kConnectionLimit = std::chrono::seconds(10);

int MillisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads from `fd` into `text` until `done` holds, the peer closes or the
// deadline passes. False when the peer closed or the time ran out first.
template <typename Done>
bool ReadUntil(int fd, std::string& text, Clock::time_point deadline, Done done) {
    while (!done()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

int ConnectToServer(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool Chance(std::mt19937& random, double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

}  // namespace

LossyProxy::LossyProxy(std::uint16_t serverPort, FaultPlan plan, std::uint32_t seed)
    : serverPort_(serverPort), plan_(plan), random_(seed) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

LossyProxy::~LossyProxy() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    std::unique_lock lock(mutex_);
    carriersDone_.wait(lock, [this] { return carriers_ == 0; });
}

FaultCounts LossyProxy::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void LossyProxy::Accept() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        int ticket = 0;
        {
            std::lock_guard lock(mutex_);
            ++carriers_;
            ticket = nextTicket_++;
        }
        std::thread([this, client, ticket] {
            Carry(client, ticket);
            ::close(client);
            std::lock_guard lock(mutex_);
            if (--carriers_ == 0) carriersDone_.notify_all();
        }).detach();
    }
}

LossyProxy::Fate LossyProxy::Draw(const std::string& request, int& cutAfterMs) {
    const std::string line = request.substr(0, request.find('\r'));
    std::lock_guard lock(mutex_);
    // Every chance is drawn for every request, so one fate does not shift
    // the draws of the next.
    const bool loseMoveRequest = Chance(random_, plan_.loseMoveRequest);
    const bool loseMoveReply = Chance(random_, plan_.loseMoveReply);
    const bool loseWaitReply = Chance(random_, plan_.loseWaitReply);
    const bool cutWait = Chance(random_, plan_.closeHeldWait);
    cutAfterMs = std::uniform_int_distribution<int>(5, 30)(random_);
    if (line.find("&move=") != std::string::npos) {
        if (loseMoveRequest) return Fate::LoseRequest;
        if (loseMoveReply) return Fate::LoseReply;
    } else if (line.find("&wait") != std::string::npos) {
        if (cutWait) return Fate::CutWait;
        if (loseWaitReply) return Fate::LoseReply;
    }
    return Fate::Deliver;
}

void LossyProxy::WaitForTurn(int ticket) {
    // Each earlier connection reads its request within its own time limit,
    // then passes the turn on: the wait is bounded by theirs.
    std::unique_lock lock(mutex_);
    turnPassed_.wait(lock, [&] { return turn_ == ticket; });
}

void LossyProxy::PassTurn() {
    std::lock_guard lock(mutex_);
    ++turn_;
    turnPassed_.notify_all();
}

void LossyProxy::Carry(int client, int ticket) {
    const auto deadline = Clock::now() + kConnectionLimit;
    std::string request;
    const bool whole =
        ReadUntil(client, request, deadline, [&] { return request.find("\r\n\r\n") != std::string::npos; });
    WaitForTurn(ticket);
    int server = -1;
    Fate fate = Fate::Deliver;
    int cutAfterMs = 0;
    bool carried = false;
    if (whole) {
        fate = Draw(request, cutAfterMs);
        if (fate == Fate::LoseRequest) {
            std::lock_guard lock(mutex_);
            ++counts_.requestsLost;  // closed without a byte: the client sees a failed request
        } else {
            server = ConnectToServer(serverPort_);
            carried = server >= 0 && SendAll(server, request);
        }
    }
    PassTurn();
    if (!carried) {
        if (server >= 0) ::close(server);
        return;
    }
    std::string reply;
    if (carried && fate == Fate::CutWait) {
        // The network drops the held poll after a moment, unless the answer came first.
        pollfd p{server, POLLIN, 0};
        if (::poll(&p, 1, cutAfterMs) <= 0) {
            std::lock_guard lock(mutex_);
            ++counts_.waitsCut;
            carried = false;
        }
    }
    // The whole reply: the server closes the connection after it. A client
    // that gives the request up (it closes) ends the carrying too.
    bool serverClosed = false;
    while (carried && !serverClosed && Clock::now() < deadline) {
        pollfd p[2] = {{server, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(p, 2, MillisLeft(deadline)) <= 0) break;
        if (p[1].revents != 0) {
            char scrap[256];
            if (::recv(client, scrap, sizeof scrap, MSG_DONTWAIT) <= 0) carried = false;
        }
        if (carried && p[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
            else
                serverClosed = true;
        }
    }
    ::close(server);
    if (!carried || !serverClosed) return;
    if (fate == Fate::LoseReply) {
        std::lock_guard lock(mutex_);
        ++counts_.repliesLost;
        return;  // the server wrote it; the client sees its connection closed empty
    }
    SendAll(client, reply);
}

}  // namespace online_test
