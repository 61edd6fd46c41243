// The device's port mapping (MOWRA_NET_MAP): its syntax, connect() following
// it, and the map the device hands over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/winsock/device_network.h"
#include "platform/winsock/net_map.h"
#include "tests/winsock/loopback.h"

namespace {

using namespace winsock_test;
using Winsock::NetRoute;
using Winsock::Bsd::Endpoint;

constexpr std::uint32_t kLoopback = 0x7F000001;

TEST(NetMapSyntax, ReadsEveryRouteOfTheList) {
    const auto parsed = Winsock::ParseNetMap("127.0.0.1:80=127.0.0.1:8092,10.1.2.3:65535=192.168.0.9:1");
    ASSERT_TRUE(parsed.Ok()) << parsed.Failure().message;
    // Asserted rather than expected, because the indexing below needs both routes to be there.
    ASSERT_EQ(parsed->size(), 2u);
    const NetRoute& first = (*parsed)[0];
    EXPECT_EQ(first.from.address, kLoopback);
    EXPECT_EQ(first.from.port, 80);
    EXPECT_EQ(first.to.address, kLoopback);
    EXPECT_EQ(first.to.port, 8092);
    const NetRoute& second = (*parsed)[1];
    EXPECT_EQ(second.from.address, 0x0A010203u);
    EXPECT_EQ(second.from.port, 65535);
    EXPECT_EQ(second.to.address, 0xC0A80009u);
    EXPECT_EQ(second.to.port, 1);
}

// An empty text is a valid setting that yields no routes, yet an empty item inside a list is
// refused, as the stray comma cases of the next test show.
TEST(NetMapSyntax, AnEmptyTextMapsNothing) {
    const auto parsed = Winsock::ParseNetMap("");
    ASSERT_TRUE(parsed.Ok());
    EXPECT_TRUE(parsed->empty());
}

TEST(NetMapSyntax, RefusesWhatIsNotARouteList) {
    const char* const bad[] = {
        "127.0.0.1:80",                   // no target
        "127.0.0.1:80=",                  // empty target
        "=127.0.0.1:80",                  // empty source
        "127.0.0.1=127.0.0.1:8092",       // no port
        "127.0.0.1:0=127.0.0.1:8092",     // port 0
        "127.0.0.1:80=127.0.0.1:65536",   // port too large
        "127.0.0.1:80=127.0.0.1:123456",  // too many digits
        "127.0.0.1:+80=127.0.0.1:8092",   // a sign
        "127.0.0.1: 80=127.0.0.1:8092",   // a space
        "127.0.0.1:80=127.0.0.1:8092 ",   // trailing space
        "256.0.0.1:80=127.0.0.1:8092",    // octet too large
        "1.2.3:80=127.0.0.1:8092",        // three octets
        "1.2.3.4.5:80=127.0.0.1:8092",    // five octets
        "1..3.4:80=127.0.0.1:8092",       // empty octet
        "localhost:80=127.0.0.1:8092",    // a name
        "127.0.0.1:80=127.0.0.1:8092,",   // trailing comma
        ",127.0.0.1:80=127.0.0.1:8092",   // leading comma
        "127.0.0.1:80=127.0.0.1:8092,,1.1.1.1:1=1.1.1.1:2",
        "127.0.0.1:80=127.0.0.1:8092=127.0.0.1:8093",
    };
    for (const char* text : bad) {
        const auto parsed = Winsock::ParseNetMap(text);
        EXPECT_FALSE(parsed.Ok()) << text;
        EXPECT_NE(parsed.Failure().message.find("MOWRA_NET_MAP"), std::string::npos)
            << text << ": " << parsed.Failure().message;
    }
}

// The two routes share their source but differ in target (8092 and 9000), so neither could be
// preferred. The error names the source endpoint.
TEST(NetMapSyntax, RefusesAnEndpointMappedTwice) {
    const auto parsed = Winsock::ParseNetMap("127.0.0.1:80=127.0.0.1:8092,127.0.0.1:80=127.0.0.1:9000");
    ASSERT_FALSE(parsed.Ok());
    EXPECT_EQ(parsed.Failure().message, "MOWRA_NET_MAP maps 127.0.0.1:80 twice");
}

// A loopback port on which nothing listens.
std::uint16_t ClosedPort() {
    // The system picks the port, since the helper binds to port 0. Closing the listener frees the
    // number again, so a connect to it is refused as long as nothing else takes it. If listening
    // failed, the result is 0.
    Listener l = ListenOnLoopback();
    const std::uint16_t port = l.port;
    closesocket(l.s);
    return port;
}

class NetMapConnect : public SocketTest {
protected:
    void TearDown() override {
        // The map is shared state that ConnectTo() picks up without being passed it, so it is
        // cleared here, or the routes of one test would redirect the connects of the next.
        Winsock::SetNetMap({});
        SocketTest::TearDown();
    }
};

TEST_F(NetMapConnect, AMappedEndpointReachesItsTarget) {
    Listener target = ListenOnLoopback();
    ASSERT_NE(target.port, 0);
    const std::uint16_t asked = ClosedPort();
    // The same connect must fail before the map is set; otherwise its success afterwards would not
    // prove that the route was followed.
    ASSERT_EQ(ConnectTo(asked), INVALID_SOCKET) << "nothing should listen on the asked port";
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    Winsock::SetNetMap({NetRoute{Endpoint{kLoopback, asked}, Endpoint{kLoopback, target.port}}});
    const SOCKET client = ConnectTo(asked);
    ASSERT_NE(client, INVALID_SOCKET) << WSAGetLastError();
    // Accepting on the target's listener shows where the connection ended up; the client itself
    // asked for another port.
    const SOCKET server = accept(target.s, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(send(client, "ping", 4, 0), 4);
    // Zero-filled and longer than the four bytes received, so the text is terminated for the
    // string comparison.
    char buffer[8] = {};
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 4);
    EXPECT_STREQ(buffer, "ping");
    closesocket(client);
    closesocket(server);
    closesocket(target.s);
}

TEST_F(NetMapConnect, OnlyTheExactAddressAndPortAreMapped) {
    Listener target = ListenOnLoopback();
    ASSERT_NE(target.port, 0);
    const std::uint16_t asked = ClosedPort();
    const std::uint16_t other = ClosedPort();
    // Same port on another address, and another port on the same address.
    Winsock::SetNetMap({NetRoute{Endpoint{0x7F000002, asked}, Endpoint{kLoopback, target.port}},
                        NetRoute{Endpoint{kLoopback, other}, Endpoint{kLoopback, target.port}}});
    EXPECT_EQ(ConnectTo(asked), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    // The unmapped target itself is still reached directly.
    const SOCKET direct = ConnectTo(target.port);
    EXPECT_NE(direct, INVALID_SOCKET);
    closesocket(direct);
    closesocket(target.s);
}

TEST_F(NetMapConnect, TheDeviceHandsItsMapOver) {
    Listener target = ListenOnLoopback();
    ASSERT_NE(target.port, 0);
    const std::uint16_t asked = ClosedPort();
    Winsock::DeviceNetwork network;
    network.netMap = {NetRoute{Endpoint{kLoopback, asked}, Endpoint{kLoopback, target.port}}};
    // Here the map arrives through the device's settings instead of SetNetMap(), and must have the
    // same effect on connect().
    Winsock::ConfigureDeviceNetwork(network);
    const SOCKET client = ConnectTo(asked);
    // No accept is needed: the connect completes once the system has queued it on the target's
    // listener.
    EXPECT_NE(client, INVALID_SOCKET) << WSAGetLastError();
    closesocket(client);
    // A device started afresh without a map connects where it is asked.
    Winsock::ConfigureDeviceNetwork({});
    EXPECT_EQ(ConnectTo(asked), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(target.s);
}

}  // namespace
