/*
 * Relays bytes between client connections and redis-server on one background thread, started by
 * the constructor and joined by the destructor. Relay owns the connection pairs and serves them
 * from a single poll loop, keeping what each client sent since its last relayed answer. That text
 * decides, when redis-server has something to say, whether the answer is forwarded or dropped by a
 * cut. While the thread runs, callers influence it through the atomic armed_ and read its progress
 * from cuts_.
 */
#include "tests/server/commit_cutter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ports.h"

namespace mowra::server::testing {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    // One send may take only part of the data, so the loop resumes at the first unsent byte.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One process's connection and its own to redis-server.
struct Pair {
    int client = -1;
    int redis = -1;
    std::string sinceAnswer;  // what the process sent since redis-server last answered
};

}  // namespace

CommitCutter::CommitCutter(std::uint16_t redisPort, std::function<void()> cut)
    : redisPort_(redisPort), cut_(std::move(cut)) {
    listener_ = mowra_test::ListenOnLoopback(port_);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        // Port 0 makes Running() report false; no thread starts, so the destructor has nothing to
        // join.
        port_ = 0;
        return;
    }
    thread_ = std::thread([this] { Relay(); });
}

CommitCutter::~CommitCutter() {
    if (thread_.joinable()) {
        const char stop = 0;
        // The byte wakes a poll that has no timeout; the descriptors stay open until the join
        // because Relay still polls them.
        if (::write(wake_[1], &stop, 1) < 0) {
        }
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void CommitCutter::Relay() {
    std::vector<Pair> pairs;
    const auto close = [](Pair& pair) {
        ::close(pair.client);
        ::close(pair.redis);
        pair.client = pair.redis = -1;
    };
    for (;;) {
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.redis, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) {
            Pair pair;
            pair.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            pair.redis = mowra_test::ConnectToLoopback(redisPort_);
            if (pair.client >= 0 && pair.redis >= 0)
                pairs.push_back(pair);
            else
                close(pair);  // redis-server is down: so is the connection
        }
        char buffer[65536];
        // A pair accepted in this round has no poll entries yet: with one old pair fds holds 4,
        // and i = 1 would need index 5.
        for (std::size_t i = 0; i < pairs.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Pair& pair = pairs[i];
            if (fds[2 + 2 * i].revents != 0) {
                const ssize_t n = ::recv(pair.client, buffer, sizeof buffer, 0);
                if (n <= 0 || !WriteAll(pair.redis, buffer, static_cast<std::size_t>(n))) {
                    close(pair);
                    continue;
                }
                // The size is tested before appending, so the text can pass 1048576 bytes by at
                // most one read.
                if (pair.sinceAnswer.size() < (1 << 20)) pair.sinceAnswer.append(buffer, static_cast<std::size_t>(n));
            }
            if (fds[2 + 2 * i + 1].revents != 0) {
                // Both words must arrive with no answer relayed between them, though they may come
                // in separate reads.
                const bool commitOfAMove = pair.sinceAnswer.find("EXEC") != std::string::npos &&
                                           pair.sinceAnswer.find("mowra:g:") != std::string::npos;
                // The exchange runs only after a match, so other traffic leaves it armed, and one
                // Arm() gives one cut.
                if (commitOfAMove && armed_.exchange(false)) {
                    cut_();
                    // Counted after cut_ returns, so a caller that sees the new count knows the
                    // cut is finished.
                    ++cuts_;
                    close(pair);
                    continue;
                }
                const ssize_t n = ::recv(pair.redis, buffer, sizeof buffer, 0);
                if (n <= 0 || !WriteAll(pair.client, buffer, static_cast<std::size_t>(n))) {
                    close(pair);
                    continue;
                }
                pair.sinceAnswer.clear();
            }
        }
        // Closed pairs are removed only after the loop, since erasing earlier would shift pairs
        // against fds.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair& p) { return p.client < 0; }),
                    pairs.end());
    }
    for (Pair& pair : pairs) close(pair);
}

}  // namespace mowra::server::testing
