// The game-server transport against a scripted loopback server.
#include <gtest/gtest.h>

#include <string>

#include "tests/transport/script_server.h"
#include "tests/transport/transport_fixture.h"

namespace {

using namespace transport_test;
using namespace std::chrono_literals;
using Transport::ReplyFailed;
using Transport::ReplyParsed;
using Transport::ReplyReceiving;

const std::string kRequestFor092 =
    "GET /mowra/index.php?ver=092 HTTP/1.0 \r\nHOST:game.example\r\nConnection: Close\r\n"
    "User-Agent: Mowra(v092)\r\n\r\n";

class TransportTest : public WinsockTest {
protected:
    void Aim(Transport::TTCPtransport& t, const ScriptServer& server) {
        t.SetServer("127.0.0.1", server.Port(), "game.example");
    }
};

TEST_F(TransportTest, SendsTheRequestAndDecodesTheReply) {
    ScriptServer server([](Connection& c, int) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nSVCMD=[ACK]GAME={3,10,2}ONLINE={17}");
    });
    CountingTransport t;
    Aim(t, server);
    EXPECT_EQ(t.Request("ver=092"), 1);
    ASSERT_EQ(WaitForOutcome(t), ReplyParsed);
    EXPECT_EQ(t.GetCommand(), "ACK");
    EXPECT_EQ(t.gameValues, (std::vector<int>{3, 10, 2}));
    EXPECT_EQ(t.online, "17");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], kRequestFor092);
    EXPECT_EQ(t.request, kRequestFor092);
    // The reply's channel is reset: no socket kept.
    EXPECT_TRUE(WaitUntil([&] { return t.GetSocket() == 0u && t.GetState() == Transport::ChannelIdle; }));
}

TEST_F(TransportTest, AReplyInThreeChunksIsDecodedOnce) {
    CountingTransport t;
    // Each chunk goes out once the client has taken the one before, so each
    // arrives in a receive of its own.
    ScriptServer server([&](Connection& c, int) {
        c.ReadRequest();
        int sent = 0;
        for (const char* chunk : {"HTTP/1.0 200 OK\r\n\r\nSVC", "MD=[MOVE]GAME={4,", "9}ONLINE={2}"}) {
            c.Send(chunk);
            ++sent;
            if (!WaitUntil([&] { return t.dataCalls.load() >= sent; })) return;
        }
    });
    Aim(t, server);
    t.Request("user=ZELQ_5&wait");
    ASSERT_EQ(WaitForOutcome(t), ReplyParsed);
    EXPECT_EQ(t.dataCalls.load(), 3);
    EXPECT_EQ(t.decodes.load(), 1);
    EXPECT_EQ(t.GetCommand(), "MOVE");
    EXPECT_EQ(t.gameValues, (std::vector<int>{4, 9}));
    EXPECT_EQ(t.online, "2");
}

TEST_F(TransportTest, RepliesThatFailOrDecodeEmpty) {
    struct Case {
        const char* name;
        std::string reply;  // empty: the server closes without a byte
        int state;
        const char* command;
        std::vector<int> game;
        const char* online;
    };
    const Case cases[] = {
        {"close without a byte", "", ReplyFailed, "", {}, ""},
        {"no blank line", "HTTP/1.0 200 OK\r\nSVCMD=[ACK]GAME={1}ONLINE={3}", ReplyParsed, "", {}, ""},
        {"any status decodes", "HTTP/1.0 500 Oops\r\n\r\nSVCMD=[NACK]", ReplyParsed, "NACK", {}, ""},
        {"keys in any order", "HTTP/1.0 200 OK\r\n\r\nONLINE={12}GAME={1}", ReplyParsed, "", {1}, "12"},
    };
    for (const Case& c : cases) {
        ScriptServer server([&](Connection& conn, int) {
            conn.ReadRequest();
            if (!c.reply.empty()) conn.Send(c.reply);
        });
        Transport::TTCPtransport t;
        Aim(t, server);
        t.online = "from an earlier reply";
        t.Request("ver=092");
        ASSERT_EQ(WaitForOutcome(t), c.state) << c.name;
        if (c.state != ReplyParsed) continue;
        EXPECT_EQ(t.GetCommand(), c.command) << c.name;
        EXPECT_EQ(t.gameValues, c.game) << c.name;
        EXPECT_EQ(t.online, c.online) << c.name;
    }
}

// The transport keeps one message for its life; a server that sends new
// Accept-Encoding entries and cookie names in every reply fills them only up
// to their caps.
TEST_F(TransportTest, RepliesWithNewHeaderNamesEveryTimeGrowNothingPastTheCaps) {
    constexpr int kReplies = 200;
    ScriptServer server([](Connection& c, int index) {
        c.ReadRequest();
        const std::string n = std::to_string(index);
        c.Send("HTTP/1.0 200 OK\r\nAccept-Encoding: e" + n + ", f" + n + "\r\nCookie: c" + n + "=" +
               std::string(100, 'v') + "; d" + n + "=2\r\n\r\nSVCMD=[ACK]GAME={" + n + "}ONLINE={1}");
    });
    Transport::TTCPtransport t;
    Aim(t, server);
    Transport::TChannelManager& manager = *Transport::theChannelManager.load();
    const int interval = manager.pollInterval.exchange(2);
    int parsed = 0;
    for (int i = 0; i < kReplies; ++i) {
        t.Request("ver=092");
        if (WaitForOutcome(t) == ReplyParsed) ++parsed;
    }
    manager.pollInterval = interval;
    EXPECT_EQ(parsed, kReplies);
    EXPECT_EQ(t.gameValues, (std::vector<int>{kReplies - 1}));
    const HTTP::CAcceptEncodings& encodings = t.message.GetAcceptEncodings();
    ASSERT_EQ(encodings.size(), HTTP::CAcceptEncodings::kMostEntries);
    EXPECT_EQ(encodings.front().GetValue(), "e0");
    EXPECT_EQ(t.message.GetCookies().size(), HTTP::CCookies::kMostCookies);
    EXPECT_EQ(t.message.GetCookies().count("c0"), 1u);
}

TEST_F(TransportTest, AReplyIsLimitedTo64KiB) {
    struct Case {
        std::size_t size;
        int state;
    };
    const std::string head = "HTTP/1.0 200 OK\r\n\r\nSVCMD=[BIG]";
    for (const Case c : {Case{Transport::TTCPtransport::kReplyLimit, ReplyParsed},
                         Case{Transport::TTCPtransport::kReplyLimit + 1, ReplyFailed}, Case{1 << 20, ReplyFailed}}) {
        std::atomic<bool> peerClosed{false};
        ScriptServer server([&](Connection& conn, int) {
            conn.ReadRequest();
            conn.Send(head + std::string(c.size - head.size(), 'x'));
            // Over the limit the client must hang up first; otherwise the reply ends here.
            if (c.state == ReplyFailed) peerClosed = conn.WaitForPeerClose(5s);
        });
        CountingTransport t;
        Aim(t, server);
        t.Request("ver=092");
        EXPECT_EQ(WaitForOutcome(t), c.state) << c.size;
        if (c.state == ReplyParsed) {
            EXPECT_EQ(t.GetCommand(), "BIG");
            EXPECT_EQ(t.reply.size(), c.size);
        } else {
            EXPECT_EQ(t.decodes.load(), 0) << c.size;
            // The client gave the connection up rather than reading on.
            EXPECT_TRUE(WaitUntil([&] { return peerClosed.load(); })) << c.size;
            EXPECT_EQ(t.GetSocket(), 0u);
        }
    }
}

TEST_F(TransportTest, ARefusedConnectionFailsAtOnce) {
    Transport::TTCPtransport t;
    t.SetServer("127.0.0.1", ScriptServer::ClosedPort(), "game.example");
    EXPECT_EQ(t.Request("ver=092"), 1);
    EXPECT_EQ(t.GetReplyState(), ReplyFailed);
    EXPECT_EQ(t.GetState(), Transport::ChannelFailed);
}

TEST_F(TransportTest, AQueryTooLongForTheRequestBufferFailsWithoutConnecting) {
    ScriptServer server([](Connection& c, int) { c.ReadRequest(); });
    Transport::TTCPtransport t;
    Aim(t, server);
    const std::size_t fixed = kRequestFor092.size() - std::string("ver=092").size();
    // The longest query that fits leaves room for the terminating zero.
    const std::string fits(1023 - fixed, 'q');
    t.Request(fits);
    EXPECT_NE(t.GetReplyState(), ReplyFailed);
    EXPECT_EQ(t.request.size(), 1023u);
    WaitForOutcome(t);

    t.Request(fits + "q");
    EXPECT_EQ(t.GetReplyState(), ReplyFailed);
    EXPECT_EQ(t.GetSocket(), 0u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(TransportTest, ASecondRequestAbandonsTheOneReceiving) {
    std::atomic<bool> firstSawClose{false};
    ScriptServer server([&](Connection& c, int index) {
        c.ReadRequest();
        if (index == 0) {
            c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[OLD");
            firstSawClose = c.WaitForPeerClose(5s);
        } else {
            c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[NEW]");
        }
    });
    CountingTransport t;
    Aim(t, server);
    t.Request("user=ZELQ_1&wait");
    ASSERT_TRUE(WaitUntil([&] { return t.GetReplyState() == ReplyReceiving; }));
    t.Request("user=ZELQ_1&move=3");
    // The first connection is closed by the client, not left open.
    EXPECT_TRUE(WaitUntil([&] { return firstSawClose.load(); }));
    ASSERT_EQ(WaitForOutcome(t), ReplyParsed);
    EXPECT_EQ(t.GetCommand(), "NEW");
    EXPECT_EQ(t.decodes.load(), 1);
}

// Stalls once on the manager thread, inside a receive report, after the
// manager has decided to receive and before the receive itself.
class StallingTransport : public Transport::TTCPtransport {
public:
    ~StallingTransport() override { Unregister(); }
    int OnReadable() override {
        if (stallNextRead.exchange(false)) {
            stalled = true;
            std::this_thread::sleep_for(80ms);
        }
        return TTCPtransport::OnReadable();
    }
    std::atomic<bool> stallNextRead{false};
    std::atomic<bool> stalled{false};
};

// A Connect made while the manager is about to receive on the previous socket
// must not make that receive run on the new one. The new server waits for the
// request before it answers, so a receive on the new socket would block the
// manager, the request would never be sent, and the request would fail.
TEST_F(TransportTest, ARequestRacingTheReceiveOfTheLastOneCompletes) {
    ScriptServer server([](Connection& c, int index) {
        c.ReadRequest();
        if (index == 0) {
            // Trickle bytes so the first socket is reported readable again and again.
            c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[OLD");
            for (int i = 0; i < 3000 && !c.WaitForPeerClose(0ms); ++i) {
                c.Send(".");
                std::this_thread::sleep_for(1ms);
            }
        } else {
            c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[NEW]");
        }
    });
    StallingTransport t;
    Aim(t, server);
    t.Request("user=ZELQ_2&wait");
    ASSERT_TRUE(WaitUntil([&] { return t.GetReplyState() == ReplyReceiving; }));
    t.stallNextRead = true;
    ASSERT_TRUE(WaitUntil([&] { return t.stalled.load(); }));
    t.Request("user=ZELQ_2&move=4");
    ASSERT_EQ(WaitForOutcome(t, 3s), ReplyParsed);
    EXPECT_EQ(t.GetCommand(), "NEW");
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(TransportTest, AThousandRequestsLeaveNoSocketOpen) {
    ScriptServer server([](Connection& c, int) {
        c.ReadRequest();
        c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[ACK]GAME={1}ONLINE={1}");
    });
    Transport::TTCPtransport t;
    Aim(t, server);
    // A short poll interval keeps the thousand round trips quick; the
    // interval decides only when a new socket is noticed.
    Transport::TChannelManager& manager = *Transport::theChannelManager.load();
    const int interval = manager.pollInterval.exchange(2);

    // One request first, so every lazily made descriptor exists before counting.
    t.Request("ver=092");
    ASSERT_EQ(WaitForOutcome(t), ReplyParsed);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections() == 1; }));
    std::this_thread::sleep_for(50ms);
    const int before = OpenDescriptors();

    int parsed = 0;
    for (int i = 0; i < 1000; ++i) {
        t.Request("ver=092");
        if (WaitForOutcome(t) == ReplyParsed) ++parsed;
    }
    manager.pollInterval = interval;
    EXPECT_EQ(parsed, 1000);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections() == 1001; }));
    // The server closes its side when its script ends; give it a moment.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= before; }, 2s))
        << "before " << before << ", after " << OpenDescriptors();
}

}  // namespace
