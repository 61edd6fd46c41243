// The TCP channel driven by the manager thread: listen and accept, receive,
// failure, the active flag, and a handle that died under its channel.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "tests/transport/script_server.h"
#include "tests/transport/transport_fixture.h"

namespace {

using namespace transport_test;
using namespace std::chrono_literals;
using Transport::TIPAddress;

// Records every notification the manager delivers.
class RecordingChannel : public Transport::TTCPchannel {
public:
    // Unregister is called here, while the overrides and members of this class still exist. By the
    // time the base destructor runs they are gone, and a notification from the manager thread
    // could no longer be delivered to them.
    ~RecordingChannel() override { Unregister(); }
    void OnData(const char* data, int length) override {
        // The manager thread appends here while the test thread polls Received(), so both take the
        // mutex, and Received() hands out a copy rather than a reference. The counters are atomic
        // for the same reason.
        std::lock_guard lock(mutex);
        received.append(data, static_cast<std::size_t>(length));
    }
    void OnConnected() override { ++connected; }
    void OnClosed() override { ++closed; }
    void OnFailed() override { ++failed; }
    std::string Received() {
        std::lock_guard lock(mutex);
        return received;
    }
    std::mutex mutex;
    std::string received;
    std::atomic<int> connected{0}, closed{0}, failed{0};
};

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A connected pair made with the Winsock calls: {ours, the peer}.
std::pair<SOCKET, SOCKET> WinsockPair() {
    TIPAddress any;
    const SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port. getsockname then writes the chosen one back into
    // `a`, which is what the connect below aims at.
    sockaddr_in a = Loopback(0);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int length = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &length);
    // With a backlog the system completes the handshake by itself, so connect returns before
    // accept is called and one thread can make both ends.
    listen(l, 1);
    const SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
    connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const SOCKET ours = accept(l, nullptr, nullptr);
    closesocket(l);
    return {ours, peer};
}

class ChannelTest : public WinsockTest {};

TEST_F(ChannelTest, ConnectWhereNothingListensFailsOnceAndKeepsItsSocket) {
    RecordingChannel c;
    TIPAddress address;
    address.FromText("127.0.0.1");
    address.SetPort(ScriptServer::ClosedPort());
    EXPECT_EQ(c.Connect(address), 0);
    EXPECT_EQ(c.GetState(), Transport::ChannelFailed);
    EXPECT_NE(c.GetSocket(), 0u);
    std::this_thread::sleep_for(250ms);  // a few manager passes: no second report
    EXPECT_EQ(c.failed.load(), 1);
    c.Reset(1);
    EXPECT_EQ(c.GetSocket(), 0u);
    EXPECT_EQ(c.GetState(), Transport::ChannelIdle);
}

TEST_F(ChannelTest, ListensAcceptsReceivesAndSeesThePeerClose) {
    RecordingChannel c;
    TIPAddress address;
    address.FromText("127.0.0.1");
    ASSERT_EQ(c.Listen(address), 1);
    // The test gave no port, so Listen must have written the chosen one back into the address; the
    // peer connects to it below.
    ASSERT_NE(address.port, 0);
    TIPAddress local;
    c.GetLocalAddress(local);
    EXPECT_EQ(local.port, address.port);
    EXPECT_EQ(local.ToHostOrder(), 0x7F000001u);

    const SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(static_cast<std::uint16_t>(address.port));
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(WaitUntil([&] { return c.connected.load() == 1; }));
    EXPECT_EQ(c.GetState(), Transport::ChannelConnected);
    c.GetLocalAddress(local);
    EXPECT_EQ(local.ToHostOrder(), 0u);  // cleared once no longer listening
    TIPAddress remote;
    c.GetRemoteAddress(remote);
    EXPECT_EQ(remote.ToHostOrder(), 0x7F000001u);

    // More than one receive chunk, then the close.
    const std::string payload(Transport::TTCPchannel::kReceiveChunk * 2 + 17, 'p');
    // Two full chunks and 17 bytes need at least three receives. The peer closes at once, so the
    // test also shows that the close is not reported at the cost of bytes still waiting to be
    // read.
    ASSERT_EQ(send(peer, payload.data(), static_cast<int>(payload.size()), 0), static_cast<int>(payload.size()));
    closesocket(peer);
    ASSERT_TRUE(WaitUntil([&] { return c.closed.load() == 1; }));
    EXPECT_EQ(c.Received(), payload);
    EXPECT_EQ(c.GetState(), Transport::ChannelIdle);
    EXPECT_EQ(c.failed.load(), 0);
}

TEST_F(ChannelTest, SendNeedsAConnectedChannelAndBytes) {
    RecordingChannel c;
    EXPECT_EQ(c.Send("x", 1), 0);  // idle
    auto [ours, peer] = WinsockPair();
    TIPAddress address;
    ASSERT_EQ(c.Attach(address, ours), 1);
    // The channel is connected from here on, so these two refusals come from the arguments alone:
    // a length of zero, then a null pointer.
    EXPECT_EQ(c.Send("x", 0), 0);
    EXPECT_EQ(c.Send(nullptr, 3), 0);
    EXPECT_EQ(c.Send("abc", 3), 1);
    char buffer[4] = {};
    // Exactly three bytes arrive, so the refused sends before "abc" put nothing on the wire.
    EXPECT_EQ(recv(peer, buffer, sizeof buffer, 0), 3);
    closesocket(peer);
}

TEST_F(ChannelTest, AnInactiveChannelIsNotPolled) {
    RecordingChannel c;
    auto [ours, peer] = WinsockPair();
    TIPAddress address;
    c.Attach(address, ours);
    c.ClearActive();
    ASSERT_EQ(send(peer, "hi", 2, 0), 2);
    // There is no event to wait for when nothing should happen, so the test gives the manager a
    // fixed time. The bytes stay in the socket meanwhile and are delivered after SetActive, which
    // shows they were held back and not lost.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.Received(), "");
    c.SetActive();
    EXPECT_TRUE(WaitUntil([&] { return c.Received() == "hi"; }));
    closesocket(peer);
}

TEST_F(ChannelTest, OnAcceptableDoesNothingWhileInactive) {
    RecordingChannel c;
    TIPAddress address;
    address.FromText("127.0.0.1");
    ASSERT_EQ(c.Listen(address), 1);
    c.ClearActive();
    const SOCKET listening = c.GetSocket();
    c.OnAcceptable();  // would block in accept if it went ahead: nobody connects
    EXPECT_EQ(c.GetSocket(), listening);
    EXPECT_EQ(c.GetState(), Transport::ChannelListening);
}

TEST_F(ChannelTest, AHandleThatDiedUnderItsChannelIsDropped) {
    RecordingChannel c;
    auto [ours, peer] = WinsockPair();
    TIPAddress address;
    c.Attach(address, ours);
    // Closed behind the channel's back: select fails, the probe finds it.
    closesocket(ours);
    // Reset drops the socket a moment before it stores the state: wait for both.
    EXPECT_TRUE(WaitUntil([&] { return c.GetSocket() == 0u && c.GetState() == Transport::ChannelIdle; }));
    EXPECT_EQ(c.GetSocket(), 0u);
    EXPECT_EQ(c.GetState(), Transport::ChannelIdle);
    closesocket(peer);
}

TEST_F(ChannelTest, DestroyingAChannelWhileTheManagerServesItIsSafe) {
    // The peer keeps sending, so the manager is often inside OnData when the
    // channel goes away.
    for (int round = 0; round < 20; ++round) {
        auto [ours, peer] = WinsockPair();
        std::atomic<bool> stop{false};
        // The handle is copied by an init-capture because C++17 does not let a lambda capture a
        // structured binding directly. `stop` is captured by reference and must outlive the
        // thread, hence the join before the round ends.
        std::thread sender([&, peer = peer] {
            while (!stop) {
                if (send(peer, "0123456789", 10, 0) == SOCKET_ERROR) break;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        {
            auto c = std::make_unique<RecordingChannel>();
            TIPAddress address;
            c->Attach(address, ours);
            // Data has arrived, so the manager is known to be serving this channel before it is
            // destroyed.
            ASSERT_TRUE(WaitUntil([&] { return !c->Received().empty(); }));
            // Moves the destruction to a different moment in each round, from 0 µs in round 0 to
            // 1900 µs in round 19, so that it meets the manager at different points of its work.
            std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        }
        stop = true;
        // The sender is joined before its socket is closed; otherwise it could send on a closed
        // handle, or on one whose number had been given out again.
        sender.join();
        closesocket(peer);
    }
}

}  // namespace
