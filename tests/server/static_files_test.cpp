// Big static files against the real mowra-server program with --web, run as
// a child process so that its own memory can be measured: readers that never
// read cost the process nothing but a connection each and are cut off, and
// downloads do not hold up the game's requests. Bounded in connections and
// time (a few seconds).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/child_server.h"
#include "tests/support/ports.h"
#include "tests/server/loopback_client.h"

namespace mowra::server::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigFile = 32u << 20;

// A served folder holding one 32 MiB pack.
class BigSite {
public:
    BigSite() {
        root_ = fs::path(::testing::TempDir()) / ("mowra_big_site_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::ofstream out(root_ / "big.pak", std::ios::binary);
        const std::string block(1 << 20, 'p');
        for (std::size_t i = 0; i < kBigFile / block.size(); ++i) out << block;
    }
    ~BigSite() { fs::remove_all(root_); }
    std::string Path() const { return root_.string(); }

private:
    fs::path root_;
};

// Every server of these tests listens on loopback.
int Connect(const Endpoint& endpoint) { return mowra_test::ConnectToLoopback(endpoint.port); }

bool SendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

const std::string kBigRequest = "GET /big.pak HTTP/1.1\r\nHost: mowra\r\n\r\n";

// One whole download as fast as this side reads: the bytes after the head,
// or -1 when the connection failed.
long long Download(const Endpoint& endpoint) {
    const int fd = Connect(endpoint);
    if (fd < 0 || !SendAll(fd, kBigRequest)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::vector<char> buffer(256 << 10);
    std::string head;
    long long body = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            // Still in the head: take it byte by byte up to its end.
            std::size_t i = 0;
            while (i < static_cast<std::size_t>(n) &&
                   (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0))
                head += buffer[i++];
            body += n - static_cast<ssize_t>(i);
        } else {
            body += n;
        }
    }
    ::close(fd);
    return head.rfind("HTTP/1.1 200", 0) == 0 ? body : -1;
}

long Percentile(std::vector<long> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

TEST(StaticFiles, ReadersThatNeverReadCostNoMemoryAndAreCutOff) {
    BigSite site;
    ChildServer server(MOWRA_SERVER_BIN, {"--web", site.Path()});
    ASSERT_TRUE(server.Running()) << server.LogText();
    const long before = ResidentKiB(server.Pid());

    constexpr int kStalled = 20;
    std::vector<int> stalled;
    for (int i = 0; i < kStalled; ++i) {
        const int fd = Connect(server.ServerEndpoint());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, kBigRequest));
        stalled.push_back(fd);
    }
    // The answers get going (and, read whole, would be in memory now);
    // the process's largest size meanwhile is what counts.
    long peak = 0;
    long counted = 0;
    const Clock::time_point end = Clock::now() + milliseconds(600);
    while (Clock::now() < end) {
        peak = std::max(peak, ResidentKiB(server.Pid()));
        std::this_thread::sleep_for(milliseconds(20));
    }
    counted = server.Status("connections_open");
    std::printf("resident before %ld KiB, with %d stalled downloads %ld KiB\n", before, kStalled, peak);
    EXPECT_LT(peak, 100 * 1024) << "KiB resident with " << kStalled << " stalled downloads";
    // Each stalled download is an open connection (the status request itself is one more).
    EXPECT_GE(counted, kStalled + 1);

    // The server's deadline (a second here: --request-timeout 1) cuts them
    // off while they still read nothing.
    long open = counted;
    for (int i = 0; i < 250 && open != 1; ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        open = server.Status("connections_open");
    }
    EXPECT_EQ(open, 1) << "readers that never read were not cut off";
    for (int fd : stalled) ::close(fd);
    EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092").command, "ACK");
}

TEST(StaticFiles, DownloadsCountAgainstTheConnectionLimit) {
    BigSite site;
    ChildServer server(MOWRA_SERVER_BIN, {"--web", site.Path(), "--max-connections", "4"});
    ASSERT_TRUE(server.Running()) << server.LogText();
    std::vector<int> stalled;
    for (int i = 0; i < 4; ++i) {
        const int fd = Connect(server.ServerEndpoint());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, kBigRequest));
        stalled.push_back(fd);
    }
    // Four downloads fill the server: the next connection is closed unanswered.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(Query(server.ServerEndpoint(), "ver=092", milliseconds(3000)).received);
    // Cut off after the request time-out, they make room again.
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        answered = Query(server.ServerEndpoint(), "ver=092").command == "ACK";
    }
    EXPECT_TRUE(answered);
    for (int fd : stalled) ::close(fd);
}

TEST(StaticFiles, GameRequestsStayFastWhileFourDownloadsRun) {
    BigSite site;
    ChildServer server(MOWRA_SERVER_BIN, {"--web", site.Path()});
    ASSERT_TRUE(server.Running()) << server.LogText();
    ASSERT_EQ(Download(server.ServerEndpoint()), static_cast<long long>(kBigFile));

    std::atomic<bool> stop{false};
    std::atomic<int> downloads{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> downloaders;
    for (int i = 0; i < 4; ++i)
        downloaders.emplace_back([&] {
            while (!stop) {
                if (Download(server.ServerEndpoint()) == static_cast<long long>(kBigFile))
                    ++downloads;
                else
                    ++wrong;
            }
        });

    std::vector<long> micros;
    const Clock::time_point end = Clock::now() + milliseconds(2000);
    while (Clock::now() < end && micros.size() < 400) {
        const Clock::time_point start = Clock::now();
        const ParsedReply reply = Query(server.ServerEndpoint(), "ver=092");
        micros.push_back(
            static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
        EXPECT_EQ(reply.command, "ACK");
        std::this_thread::sleep_for(milliseconds(2));
    }
    stop = true;
    for (auto& t : downloaders) t.join();

    const long p50 = Percentile(micros, 0.5);
    const long p99 = Percentile(micros, 0.99);
    std::printf("%zu game requests during %d downloads of 32 MiB: p50 %ld us, p99 %ld us, max %ld us\n", micros.size(),
                downloads.load(), p50, p99, *std::max_element(micros.begin(), micros.end()));
    EXPECT_GE(micros.size(), 50u);
    EXPECT_GE(downloads.load(), 4) << "the downloads ran meanwhile";
    EXPECT_EQ(wrong.load(), 0) << "every download is whole";
    EXPECT_LT(p99, 50'000) << "microseconds, a game request's 99th percentile";
}

}  // namespace
}  // namespace mowra::server::testing
