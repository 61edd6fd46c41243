// Hostile input against the real mowra-server program, run as a child
// process on a loopback port so that its own memory can be measured. Every
// test is bounded in connections, requests and time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "tests/server/child_server.h"
#include "tests/support/ports.h"
#include "tests/server/loopback_client.h"

extern char** environ;

namespace mowra::server::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Every server of these tests listens on loopback.
int OpenConnection(const Endpoint& endpoint) { return mowra_test::ConnectToLoopback(endpoint.port); }

// True when the server has closed `fd` (end of stream or reset) within `timeout`.
bool ClosedByServer(int fd, milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        const int left = static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
        // The deadline can pass between the loop's test and this call, and a negative timeout
        // would make poll wait for ever. At least 1 ms also keeps a remainder below a millisecond,
        // cut to 0, from spinning. A time-out goes back to the loop condition, which ends the
        // wait.
        if (::poll(&waiting, 1, std::max(left, 1)) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is end of stream and -1 an error such as a reset. Bytes that arrive first are read and
        // dropped, so a server that sends an error reply before closing still counts as having
        // closed.
        if (n <= 0) return true;
    }
    return false;
}

TEST(HostileInput, MegabyteRequestLineIsCutOffAndOthersAreServed) {
    ChildServer server(MOWRA_SERVER_BIN, {});
    ASSERT_TRUE(server.Running());
    ASSERT_EQ(Query(server.ServerEndpoint(), "ver=092").command, "ACK");
    const long before = ResidentKiB(server.Pid());

    for (int round = 0; round < 5; ++round) {
        const int fd = OpenConnection(server.ServerEndpoint());
        ASSERT_GE(fd, 0);
        const std::string line = "GET /mowra/index.php?" + std::string(1 << 20, 'a');
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the server has closed it
            sent += static_cast<std::size_t>(n);
        }
        EXPECT_TRUE(ClosedByServer(fd, milliseconds(5000)));
        ::close(fd);
        EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092").command, "ACK");
    }
    const long after = ResidentKiB(server.Pid());
    RecordProperty("rss_before_kib", std::to_string(before));
    RecordProperty("rss_after_kib", std::to_string(after));
    EXPECT_LT(after - before, 2048) << "RSS " << before << " -> " << after << " KiB";
}

TEST(HostileInput, FiveHundredUnfinishedRequestsAreClosedAndOthersAreServed) {
    ChildServer server(MOWRA_SERVER_BIN, {});
    ASSERT_TRUE(server.Running());
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
        const int fd = OpenConnection(server.ServerEndpoint());
        ASSERT_GE(fd, 0);
        const std::string partial = "GET /mowra/index.php?user=ZELQ_" + std::to_string(i) + "&wa";
        ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        idle.push_back(fd);
    }
    // While they hang, a real client is still answered.
    EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092", milliseconds(3000)).command, "ACK");
    EXPECT_GE(server.Status("connections_open"), 501) << "500 plus the status request";

    int closed = 0;
    for (int fd : idle) {
        if (ClosedByServer(fd, milliseconds(4000))) ++closed;
        ::close(fd);
    }
    EXPECT_EQ(closed, 500) << "every unfinished request is closed after the request time-out";
    EXPECT_LE(server.Status("connections_open"), 2);
}

TEST(HostileInput, MalformedFloodKeepsMemoryBounded) {
    ChildServer server(MOWRA_SERVER_BIN, {"--max-players", "50", "--hold", "0.1"});
    ASSERT_TRUE(server.Running());
    std::mt19937 random(12345);
    auto garbage = [&](int i) -> std::string {
        switch (i % 8) {
            case 0: return ClientRequestText("user=ZELQ_" + std::to_string(i) + "&reg");  // fills, then refused
            case 1: return ClientRequestText("user=ZELQ_" + std::to_string(i) + "&move=" + std::to_string(i));
            case 2: return ClientRequestText("user=nobody_" + std::to_string(i) + "&wait");
            case 3: return ClientRequestText(std::string(3000, '&'));
            case 4: return "GET /mowra/index.php?ver=092 HTTP/9.9\r\n\r\n";
            case 5: return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15);  // a TLS hello
            case 6: {
                std::string bytes(200, '\0');
                for (char& c : bytes) c = static_cast<char>(random());
                return bytes + "\r\n\r\n";
            }
            default: return "GET /" + std::string(200, '%') + " HTTP/1.0\r\nX:" + std::string(3500, 'y') + "\r\n\r\n";
        }
    };
    auto flood = [&](int from, int count) {
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&, t] {
                for (int i = from + t; i < from + count; i += 4)
                    Exchange(server.ServerEndpoint(), garbage(i), milliseconds(3000));
            });
        }
        for (auto& s : senders) s.join();
    };
    // Warm up: the player table fills to its limit, and every thread of the
    // store (each of the sixteen transaction threads with Redis) has had its
    // share of requests, so that allocator caches are not counted as growth
    // (with 4,000 under AddressSanitizer, Redis: 9.8 MB more, and under 2 MB
    // once warmed by 12,000).
    flood(0, 12000);
    const long before = ResidentKiB(server.Pid());
    flood(12000, 3000);
    const long after = ResidentKiB(server.Pid());
    RecordProperty("rss_before_kib", std::to_string(before));
    RecordProperty("rss_after_kib", std::to_string(after));
    EXPECT_LT(after - before, 2048) << "RSS " << before << " -> " << after << " KiB";
    EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092").command, "ACK");
    EXPECT_EQ(server.Status("players_online"), 50) << "the player limit holds";
}

}  // namespace
}  // namespace mowra::server::testing
