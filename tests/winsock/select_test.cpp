// select() over Winsock's fd_set: readiness to read, to write, and the
// exception set, on real loopback connections.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/winsock/loopback.h"

namespace {

using namespace winsock_test;
using Clock = std::chrono::steady_clock;

class Select : public SocketTest {};

// select over up to three one-handle sets; returns the result and which sets kept the handle.
struct Readiness {
    int result;
    bool read, write, except;
};

Readiness Poll(SOCKET s, bool read, bool write, bool except, int ms) {
    Winsock::fd_set r, w, e;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&e);
    if (read) FD_SET(s, &r);
    if (write) FD_SET(s, &w);
    if (except) FD_SET(s, &e);
    Winsock::timeval t = Millis(ms);
    const int n = select(0, &r, &w, &e, &t);
    return {n, FD_ISSET(s, &r) != 0, FD_ISSET(s, &w) != 0, FD_ISSET(s, &e) != 0};
}

TEST_F(Select, ListeningSocketIsReadableOncePeerConnects) {
    Listener l = ListenOnLoopback();
    ASSERT_NE(l.port, 0);
    Readiness idle = Poll(l.s, true, false, true, 0);
    EXPECT_EQ(idle.result, 0);
    EXPECT_FALSE(idle.read);

    const SOCKET client = ConnectTo(l.port);
    ASSERT_NE(client, INVALID_SOCKET);
    Readiness ready = Poll(l.s, true, false, true, 1000);
    EXPECT_EQ(ready.result, 1);
    EXPECT_TRUE(ready.read);
    EXPECT_FALSE(ready.except);
    closesocket(client);
    closesocket(l.s);
}

TEST_F(Select, ConnectedSocketReadinessFollowsTheConnection) {
    Pair p = ConnectedPair();
    ASSERT_NE(p.server, INVALID_SOCKET);

    // Fresh connection: writable, nothing to read, nothing exceptional.
    Readiness fresh = Poll(p.client, true, true, true, 0);
    EXPECT_EQ(fresh.result, 1);
    EXPECT_FALSE(fresh.read);
    EXPECT_TRUE(fresh.write);
    EXPECT_FALSE(fresh.except);

    // Data waiting: readable as well; a handle in two sets counts twice.
    ASSERT_EQ(send(p.server, "abc", 3, 0), 3);
    Readiness data = Poll(p.client, true, true, true, 1000);
    EXPECT_EQ(data.result, 2);
    EXPECT_TRUE(data.read);
    EXPECT_TRUE(data.write);
    char buffer[8];
    ASSERT_EQ(recv(p.client, buffer, sizeof buffer, 0), 3);

    // The peer's orderly close is a read event, not an exception.
    closesocket(p.server);
    p.server = INVALID_SOCKET;
    Readiness closed = Poll(p.client, true, false, true, 1000);
    EXPECT_TRUE(closed.read);
    EXPECT_FALSE(closed.except);
    EXPECT_EQ(recv(p.client, buffer, sizeof buffer, 0), 0);
    p.Close();
}

TEST_F(Select, AResetConnectionIsReportedInTheExceptionSetOnce) {
    Pair p = ConnectedPair();
    ASSERT_NE(p.server, INVALID_SOCKET);
    // The server closes with unread data: its stack resets the connection.
    ASSERT_EQ(send(p.client, "unread", 6, 0), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closesocket(p.server);
    p.server = INVALID_SOCKET;

    Readiness first = Poll(p.client, false, false, true, 1000);
    EXPECT_EQ(first.result, 1);
    EXPECT_TRUE(first.except);
    // Reported once: the next wait runs into its time-out.
    const auto start = Clock::now();
    Readiness second = Poll(p.client, false, false, true, 60);
    EXPECT_EQ(second.result, 0);
    EXPECT_FALSE(second.except);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    p.Close();
}

TEST_F(Select, SocketWhoseConnectFailedDoesNotWakeTheExceptionSet) {
    Listener probe = ListenOnLoopback();
    const std::uint16_t port = probe.port;
    closesocket(probe.s);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), SOCKET_ERROR);

    // A failed channel keeps such a socket in its exception set: select must
    // wait out its time-out rather than return at once on every pass.
    const auto start = Clock::now();
    Readiness r = Poll(s, false, false, true, 60);
    EXPECT_EQ(r.result, 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    closesocket(s);
}

TEST_F(Select, FailsOnAHandleThatIsNotAnOpenSocket) {
    const SOCKET live = socket(AF_INET, SOCK_STREAM, 0);
    const SOCKET dead = socket(AF_INET, SOCK_STREAM, 0);
    closesocket(dead);
    Winsock::fd_set e;
    FD_ZERO(&e);
    FD_SET(live, &e);
    FD_SET(dead, &e);
    Winsock::timeval t = Millis(0);
    EXPECT_EQ(select(0, nullptr, nullptr, &e, &t), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(live);
}

TEST_F(Select, FailsWithNothingToWaitFor) {
    Winsock::fd_set r;
    FD_ZERO(&r);
    Winsock::timeval t = Millis(0);
    EXPECT_EQ(select(0, &r, nullptr, nullptr, &t), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &t), SOCKET_ERROR);
}

TEST_F(Select, ReportsOnlyTheReadyHandlesOfEachSet) {
    Pair quiet = ConnectedPair();
    Pair busy = ConnectedPair();
    ASSERT_NE(quiet.server, INVALID_SOCKET);
    ASSERT_NE(busy.server, INVALID_SOCKET);
    ASSERT_EQ(send(busy.server, "!", 1, 0), 1);
    Winsock::fd_set r;
    FD_ZERO(&r);
    FD_SET(quiet.client, &r);
    FD_SET(busy.client, &r);
    Winsock::timeval t = Millis(1000);
    EXPECT_EQ(select(0, &r, nullptr, nullptr, &t), 1);
    ASSERT_EQ(r.fd_count, 1u);
    EXPECT_EQ(r.fd_array[0], busy.client);
    quiet.Close();
    busy.Close();
}

}  // namespace
