// An online match without its screen: the protocol, a transport aimed at a
// scripted game server, and a board on which accepted and received moves are
// sown at once, one received move per pass, as the online screen does
// (without the animation).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "game/rules.h"
#include "online/online_protocol.h"
#include "platform/device.h"
#include "tests/online/scripted_game_server.h"
#include "tests/online/winsock_started.h"
#include "tests/transport/transport_fixture.h"

namespace online_test {

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(winsock.started);
        mowra::device::ResetForTests(mowra::device::Settings{}, 0);
        StartClock();
        transport.SetServer("127.0.0.1", server.Port(), "localhost");
        MoveRecord record;
        NewBoard(record, 6);
        std::copy(std::begin(record.board), std::end(record.board), board);
    }

    // One pass of the online screen, minus the drawing.
    void Pass() {
        protocol.TakeReplyState();
        if (protocol.HasReceivedMove()) {
            const int pit = protocol.TakeReceivedMove();
            received.push_back(pit);
            if (pit != COnlineProtocol::kSkippedMove && board[pit] > 0) Sow(board, pit);
        }
        if (protocol.Ended()) return;
        if (protocol.HandleReply()) {
            accepted.push_back(protocol.sentPit);
            Sow(board, protocol.sentPit);
        }
        protocol.HandleTick();
        protocol.AdvanceTickClock();
    }

    // Waits until the request in progress has its outcome, then runs a pass.
    void PassWithOutcome(int expected = Transport::ReplyParsed) {
        const int outcome = WaitForOutcome();
        ASSERT_EQ(outcome, expected);
        Pass();
    }

    int WaitForOutcome() { return transport_test::WaitForOutcome(transport); }

    // Passes until every received move has been played.
    void PlayReceivedMoves() {
        for (int i = 0; i < 100 && protocol.HasReceivedMove(); ++i) Pass();
    }

    // Lets device time pass at once.
    static void AdvanceClock(DWORD ms) { mowra::device::SetTickCount(GetTickCount() + ms); }

    // Makes the next tick come: the clock passes the tick period, then one
    // pass makes the tick due and the next handles it.
    void PassATick() {
        AdvanceClock(COnlineProtocol::kTickMs + 1);
        Pass();
        ASSERT_TRUE(protocol.tickDue);
        Pass();
    }

    // The query of the last request the transport started.
    std::string LastQuery() const { return QueryOf(transport.request); }
    bool NoRequestInProgress() const { return transport.GetReplyState() == Transport::ReplyIdle; }
    std::string Query(const std::string& tail) const { return protocol.userQuery + tail; }

    // Start, version check and registration answered ACK: Pairing, first poll sent.
    void StartAndRegister() {
        server.Answer("ver=092", "SVCMD=[ACK]");
        protocol.Start();
        server.Answer("&reg", "SVCMD=[ACK]");
        PassWithOutcome();
        ASSERT_EQ(protocol.onlineState, Registering);
        PassWithOutcome();
        ASSERT_EQ(protocol.onlineState, Pairing);
    }

    WinsockStarted winsock;
    ScriptedGameServer server;
    Transport::TTCPtransport transport;
    COnlineProtocol protocol{transport};
    int board[mowra::kBoardPlaces] = {};
    std::vector<int> received;  // local pits of received moves, as played (kSkippedMove too)
    std::vector<int> accepted;  // the local player's pits the server took
};

}  // namespace online_test
