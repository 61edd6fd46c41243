// The device's connect bound (MOWRA_CONNECT_TIMEOUT_MS): its syntax, a
// connect to an address that never answers failing with WSAETIMEDOUT, and
// the bound the device hands over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/winsock/connect_bound.h"
#include "platform/winsock/device_network.h"
#include "tests/winsock/loopback.h"

namespace {

using namespace winsock_test;

TEST(ConnectBoundSyntax, ReadsWholeMillisecondsWithinTheBounds) {
    const struct {
        const char* text;
        int ms;
    } good[] = {{"1", 1}, {"3000", 3000}, {"600000", 600000}};
    for (const auto& g : good) {
        const auto parsed = Winsock::ParseConnectTimeout(g.text);
        ASSERT_TRUE(parsed.Ok()) << g.text << ": " << parsed.Failure().message;
        EXPECT_EQ(*parsed, g.ms) << g.text;
    }
    for (const char* bad : {"", "0", "-5", "+5", "600001", "3s", " 3000", "3000 ", "1.5", "99999999999"}) {
        const auto parsed = Winsock::ParseConnectTimeout(bad);
        ASSERT_FALSE(parsed.Ok()) << "'" << bad << "'";
        EXPECT_EQ(
            parsed.Failure().message,
            "MOWRA_CONNECT_TIMEOUT_MS (ms): expected a whole number from 1 to 600000, got '" + std::string(bad) + "'");
    }
}

class ConnectBound : public SocketTest {
protected:
    void TearDown() override {
        for (SOCKET s : open_) closesocket(s);
        Winsock::SetConnectTimeout(Winsock::kDefaultConnectTimeoutMs);
        SocketTest::TearDown();
    }
    std::vector<SOCKET> open_;
};

TEST_F(ConnectBound, AnAddressThatNeverAnswersFailsWithTimedOut) {
    // A loopback listener with a backlog of 0 whose queue is filled: the
    // system then drops every further SYN, as a host that silently drops
    // packets does, and a connect would wait about two minutes unbounded.
    Winsock::SetConnectTimeout(200);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    open_.push_back(listener);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int length = sizeof a;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    ASSERT_EQ(listen(listener, 0), 0);

    int lastError = 0;
    for (int attempt = 0; attempt < 16 && lastError == 0; ++attempt) {
        const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(client, INVALID_SOCKET);
        open_.push_back(client);
        if (connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) lastError = WSAGetLastError();
    }
    EXPECT_EQ(lastError, WSAETIMEDOUT) << "the queue never filled, or the connect failed otherwise";

    // The socket that timed out is left unconnected, and stays a usable
    // blocking socket: the next connect to a listener that answers succeeds.
    const SOCKET timedOut = open_.back();
    EXPECT_NE(getpeername(timedOut, reinterpret_cast<sockaddr*>(&a), &length), 0);
    Listener answering = ListenOnLoopback();
    ASSERT_NE(answering.port, 0);
    open_.push_back(answering.s);
    const sockaddr_in there = Loopback(answering.port);
    EXPECT_EQ(connect(timedOut, reinterpret_cast<const sockaddr*>(&there), sizeof there), 0) << WSAGetLastError();
}

TEST_F(ConnectBound, ARefusedConnectionIsReportedAtOnceAsBefore) {
    Listener l = ListenOnLoopback();
    ASSERT_NE(l.port, 0);
    const std::uint16_t port = l.port;
    closesocket(l.s);
    EXPECT_EQ(ConnectTo(port), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST(ConnectBoundDevice, TheDeviceHandsItsBoundOver) {
    Winsock::DeviceNetwork network;
    network.connectTimeoutMs = 1234;
    Winsock::ConfigureDeviceNetwork(network);
    EXPECT_EQ(Winsock::ConnectTimeoutMs(), 1234);
    Winsock::ConfigureDeviceNetwork({});
    EXPECT_EQ(Winsock::ConnectTimeoutMs(), Winsock::kDefaultConnectTimeoutMs);
}

}  // namespace
