// Start-up, handles, blocking connect and the socket calls' failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/winsock/device_network.h"
#include "tests/winsock/loopback.h"

namespace {

using namespace winsock_test;

// A plain TEST instead of the SocketTest fixture, because the fixture would already have started
// Winsock. The settings are shared by the whole process, so the default ones must be put back
// before the second start-up and for the tests that follow.
TEST(WsaStartup, FailsWhenTheDeviceHasNoSockets) {
    Winsock::DeviceNetwork without;
    without.hasSockets = false;
    Winsock::ConfigureDeviceNetwork(without);
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
    Winsock::ConfigureDeviceNetwork({});
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    // Pairs with the one start-up that succeeded. SocketCallsNeedIt expects Winsock to be stopped,
    // so a start-up left open here would break it when both run in one process.
    WSACleanup();
}

// The device reads the settings and hands them over; Winsock itself takes
// nothing from the environment, and ends no program over a bad value.
TEST(WsaStartup, ReadsNoEnvironment) {
    // In this style the child process runs the test program afresh up to this statement. The
    // variables are set in that child only and do not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MOWRA_NO_SOCKETS", "1", 1);
            setenv("MOWRA_NET_MAP", "127.0.0.1:80=nowhere", 1);
            setenv("MOWRA_CONNECT_TIMEOUT_MS", "soon", 1);
            WSADATA data;
            const bool started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
            std::exit(started && Winsock::ConnectTimeoutMs() == Winsock::kDefaultConnectTimeoutMs ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// MAKEWORD puts the major version in the low byte, so 0.9 is 0x0900 and 1.1 is 0x0101. Compared as
// plain numbers, 0.9 would pass as the newer one; the major byte has to be weighed first. None of
// these calls starts Winsock, so no WSACleanup follows.
TEST(WsaStartup, RejectsVersionsBelowOneOne) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
}

// Relies on Winsock not being started, hence no fixture. Even WSACleanup fails when there is no
// start-up to undo.
TEST(WsaStartup, SocketCallsNeedIt) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

class Sockets : public SocketTest {};

TEST_F(Sockets, HandlesAreNeverZeroNorInvalidNorReused) {
    std::set<SOCKET> seen;
    for (int i = 0; i < 200; ++i) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
        EXPECT_NE(s, 0u);
        // The set keeps closed handles too, so this also catches a number that comes back after
        // its socket was closed.
        EXPECT_TRUE(seen.insert(s).second) << "handle " << s << " handed out twice";
        // Close every other one, so descriptors get reused under the handles.
        if (i % 2 == 0) {
            EXPECT_EQ(closesocket(s), 0);
        }
    }
    // Half of these are closed already. Closing them again merely fails, as their numbers were not
    // given to another socket.
    for (SOCKET s : seen) closesocket(s);
}

TEST_F(Sockets, RejectsWhatWinsockOneOneCannotMake) {
    struct Case {
        int family, type, protocol, error;
    };
    const Case cases[] = {{23, SOCK_STREAM, 0, WSAEAFNOSUPPORT},
                          {AF_INET, 2, 0, WSAESOCKTNOSUPPORT},
                          {AF_INET, SOCK_STREAM, 17, WSAEPROTONOSUPPORT}};
    // Each case spoils a single argument and leaves the other two valid, so the error code shows
    // which one was refused.
    for (const Case& c : cases) {
        EXPECT_EQ(socket(c.family, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    // Naming TCP outright must work just as protocol 0 does in the other tests.
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
}

TEST_F(Sockets, GetsockoptFailsOnADeadHandle) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    int type = 0;
    int length = sizeof type;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
    EXPECT_EQ(type, SOCK_STREAM);
    // The length goes in as the buffer's size and comes back as the number of bytes written.
    EXPECT_EQ(length, 4);

    ASSERT_EQ(closesocket(s), 0);
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // A number that was never handed out must fail like one that has been closed.
    EXPECT_EQ(getsockopt(0x7FFFFFF0u, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), SOCKET_ERROR);
}

TEST_F(Sockets, BlockingConnectAcceptAndTransfer) {
    Listener l = ListenOnLoopback();
    ASSERT_NE(l.port, 0);
    // Connecting before accepting works on a single thread, because the system completes the
    // connection in the listener's queue.
    const SOCKET client = ConnectTo(l.port);
    ASSERT_NE(client, INVALID_SOCKET) << WSAGetLastError();

    sockaddr_in peer{};
    int length = sizeof peer;
    const SOCKET server = accept(l.s, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

    sockaddr_in local{};
    // Set again because accept() wrote the peer address's size into it.
    length = sizeof local;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);
    // The port the client is bound to is the one the server sees as its peer. Both are in network
    // order, so they compare without conversion.
    EXPECT_EQ(local.sin_port, peer.sin_port);

    ASSERT_EQ(send(client, "ping", 4, 0), 4);
    char buffer[8] = {};
    ASSERT_EQ(recv(server, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    closesocket(client);
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0);  // orderly close
    closesocket(server);
    closesocket(l.s);
}

TEST_F(Sockets, RefusedConnectFails) {
    // A port that was just free: bound, then released without listening.
    Listener probe;
    probe.s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(probe.s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int length = sizeof a;
    // Replaces port 0 in the address with the port the system chose; the connect below reuses that
    // address.
    ASSERT_EQ(getsockname(probe.s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    closesocket(probe.s);

    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
}

TEST_F(Sockets, AddressArgumentsAreChecked) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    // Only the length is wrong here, 8 instead of the full 16 bytes; the family is still valid, so
    // the two errors are told apart.
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    a.sin_family = 23;
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    int tooShort = 4;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &tooShort), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    closesocket(s);
}

TEST_F(Sockets, SendToAResetPeerFailsWithoutKillingTheProcess) {
    Pair p = ConnectedPair();
    ASSERT_NE(p.server, INVALID_SOCKET);
    // Closing with unread data makes the peer's stack answer with a reset.
    ASSERT_EQ(send(p.client, "x", 1, 0), 1);
    // Gives the byte time to arrive, so that it is unread when the server closes. The second pause
    // lets the reset travel back to the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closesocket(p.server);
    p.server = INVALID_SOCKET;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int result = 0;
    // A send may still succeed if the reset has not been noticed yet, so up to three are tried.
    // The loop stops at the first failure, which keeps that call's error code for the check below.
    // On POSIX systems such a send can raise SIGPIPE, which by default ends the process.
    for (int i = 0; i < 3 && result != SOCKET_ERROR; ++i) result = send(p.client, "more", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    p.Close();
}

TEST_F(Sockets, ClosingAHandleWakesAThreadBlockedOnIt) {
    Pair p = ConnectedPair();
    ASSERT_NE(p.server, INVALID_SOCKET);
    // A detached thread, so a recv that never returns fails the test instead of hanging it.
    auto result = std::make_shared<std::promise<int>>();
    auto blocked = result->get_future();
    // The thread shares ownership of the promise, since it may outlive the test, and copies the
    // handle, since p.server is overwritten below.
    std::thread([result, s = p.server] {
        char c;
        result->set_value(recv(s, &c, 1, 0));
    }).detach();
    // Time for the thread to enter recv; the close is meant to hit a call that is already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(closesocket(p.server), 0);
    p.server = INVALID_SOCKET;
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "recv still blocked";
    // Both 0, an orderly end, and SOCKET_ERROR are accepted; what matters is that the call returns
    // without data.
    EXPECT_LE(blocked.get(), 0);
    p.Close();
}

}  // namespace
