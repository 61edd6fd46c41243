// theTransport is built before main, and the process may end with exit(0)
// while the manager thread is in the middle of a request.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/transport/script_server.h"
#include "tests/transport/transport_fixture.h"

namespace {

using namespace transport_test;

TEST(TransportLifetime, TheGlobalTransportExistsBeforeMainAndIsIdle) {
    EXPECT_NE(Transport::theChannelManager.load(), nullptr);
    EXPECT_EQ(theTransport.GetReplyState(), Transport::ReplyIdle);
    EXPECT_EQ(theTransport.GetSocket(), 0u);
}

// The child re-runs this binary, so static initialisation starts the manager
// thread afresh; it exits while that thread is receiving.
TEST(TransportLifetime, ExitWhileTheManagerReceivesEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int delayMs : {0, 2, 10, 40}) {
        EXPECT_EXIT(
            {
                WSADATA data;
                WSAStartup(MAKEWORD(1, 1), &data);
                ScriptServer server([](Connection& c, int) {
                    c.ReadRequest();
                    c.Send("HTTP/1.0 200 OK\r\n\r\nSVCMD=[ACK]");
                    // Trickled, and short of the reply limit, so the client keeps receiving.
                    for (int i = 0; i < 200 && !c.WaitForPeerClose(std::chrono::milliseconds(0)); ++i) {
                        c.Send(std::string(256, 'x'));
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                theTransport.SetServer("127.0.0.1", server.Port(), "localhost");
                theTransport.Request("ver=092");
                if (!WaitUntil([] { return theTransport.GetReplyState() == Transport::ReplyReceiving; })) std::exit(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "delay " << delayMs;
    }
}

}  // namespace
