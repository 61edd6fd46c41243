// The game-server conversation against a scripted server: start, every
// server word in every state, the game values, the tick and its retries,
// moves in the first mover's numbering, leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/online/protocol_fixture.h"

namespace online_test {
namespace {

// The server's answers are queued before the pass that needs them. The pass that takes the version
// ACK sends the registration itself, so each PassWithOutcome moves the conversation on by exactly
// one reply.
TEST_F(ProtocolTest, StartChecksTheVersionThenRegistersAsTheUserOfThatMoment) {
    mowra::device::SetTickCount(123456);
    // Start reads the clock itself, so the exact number can't be known here. The readings before
    // and after bracket it.
    const DWORD before = ElapsedMs();
    server.Answer("ver=092", "SVCMD=[ACK]");
    protocol.Start();
    const DWORD after = ElapsedMs();
    ASSERT_TRUE(server.WaitForQueries(1));
    EXPECT_EQ(server.Queries()[0], "ver=092");
    EXPECT_EQ(protocol.onlineState, CheckingVersion);

    // "user=ZELQ_" and the decimal ElapsedMs() of the start.
    const std::string prefix = "user=ZELQ_";
    ASSERT_EQ(protocol.userQuery.compare(0, prefix.size(), prefix), 0) << protocol.userQuery;
    const std::string digits = protocol.userQuery.substr(prefix.size());
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << protocol.userQuery;
    const unsigned long number = std::stoul(digits);
    EXPECT_GE(number, before);
    EXPECT_LE(number, after);

    // Queued before the pass below, which takes the version ACK and sends the registration that
    // uses this answer up.
    server.Answer("&reg", "SVCMD=[ACK]");
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, Registering);
    ASSERT_TRUE(server.WaitForQueries(2));
    EXPECT_EQ(server.Queries()[1], protocol.userQuery + "&reg");

    // Later requests of the match carry the same user; a new match, a new one.
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, Pairing);
    EXPECT_EQ(LastQuery(), protocol.userQuery + "&wait");
    const std::string firstUser = protocol.userQuery;
    // The user name is made from the elapsed time, so the clock has to move for the second match
    // to get a different one.
    AdvanceClock(5000);
    protocol.Start();
    EXPECT_NE(protocol.userQuery, firstUser);
    EXPECT_EQ(protocol.onlineState, CheckingVersion);
    EXPECT_EQ(LastQuery(), "ver=092");
}

// The four bodies are a refusal, the right word in the wrong case, a word that belongs to pairing,
// and a reply with no word at all. The same protocol object is restarted for each, so Start must
// also clear the rejection left by the round before.
TEST_F(ProtocolTest, AnyAnswerButAckToTheVersionCheckRefusesAfterOneLastPoll) {
    for (const char* body : {"SVCMD=[REJ]", "SVCMD=[ack]", "SVCMD=[WPAIR]", "ONLINE={3}"}) {
        SCOPED_TRACE(body);
        server.Answer("ver=092", body);
        protocol.Start();
        server.Answer("&wait", "SVCMD=[ACK]");
        PassWithOutcome();
        EXPECT_TRUE(protocol.rejected);
        EXPECT_EQ(LastQuery(), Query("&wait"));

        // The poll's answer is taken (the state goes back to idle) but not handled.
        PassWithOutcome();
        EXPECT_TRUE(NoRequestInProgress());
        EXPECT_EQ(protocol.onlineState, CheckingVersion);
        // Nothing more, not even at a tick.
        AdvanceClock(COnlineProtocol::kTickMs + 1);
        // PassATick can't be used here, since it asserts that the tick becomes due. Once the match
        // has ended, Pass returns before HandleTick and AdvanceTickClock, so the tick clock stands
        // still.
        Pass();
        Pass();
        EXPECT_FALSE(protocol.tickDue);
        EXPECT_TRUE(NoRequestInProgress());
    }
    // Four bodies with two requests each. Waiting for the eighth makes sure that the last one has
    // been recorded before the list is copied.
    ASSERT_TRUE(server.WaitForQueries(8));
    const std::vector<std::string> queries = server.Queries();
    for (const std::string& q : queries) EXPECT_EQ(q.find("&reg"), std::string::npos) << q;
    EXPECT_EQ(queries.size(), 8u);  // per answer: the version check and one poll
}

// A wordless reply decides nothing by itself: the state stays Registering and no request follows.
// The refusal comes from the tick, which finds the registration still without an ACK.
TEST_F(ProtocolTest, ARegistrationAnsweredWithoutAWordIsRefusedAtTheTick) {
    server.Answer("ver=092", "SVCMD=[ACK]");
    protocol.Start();
    server.Answer("&reg", "ONLINE={4}");
    // The first pass takes the version ACK and sends the registration, the second takes the
    // wordless reply.
    PassWithOutcome();
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, Registering);
    EXPECT_FALSE(protocol.rejected);
    EXPECT_TRUE(NoRequestInProgress());

    AdvanceClock(5000);
    Pass();
    EXPECT_FALSE(protocol.rejected);
    AdvanceClock(5001);
    // Two passes are needed because Pass calls HandleTick before AdvanceTickClock: the first makes
    // the tick due, the second handles it and refuses the match.
    Pass();
    Pass();
    EXPECT_TRUE(protocol.rejected);
    EXPECT_TRUE(NoRequestInProgress());
    // Only the version check and the registration were sent; being refused at the tick adds no
    // last poll, unlike a refused version check.
    EXPECT_EQ(server.Queries().size(), 2u);
}

// StartAndRegister leaves one poll open. Each round answers the open poll, and the pass that takes
// the answer sends the next, so one poll is open again at the end.
TEST_F(ProtocolTest, PairingPollsAgainAfterEveryWaitWord) {
    StartAndRegister();
    for (int i = 0; i < 3; ++i) {
        server.Answer("&wait", "SVCMD=[WPAIR]ONLINE={7}");
        PassWithOutcome();
        EXPECT_EQ(protocol.onlineState, Pairing);
        EXPECT_EQ(transport.online, "7");
    }
    // The sixth query is the poll sent by the last pass, which the server may not have read yet.
    // The exact count below needs it recorded.
    ASSERT_TRUE(server.WaitForQueries(6));
    const std::vector<std::string> queries = server.Queries();
    ASSERT_EQ(queries.size(), 6u);  // version, registration, the first poll and three more
    for (std::size_t i = 2; i < queries.size(); ++i) EXPECT_EQ(queries[i], Query("&wait"));
}

// The partner moved first: moves go out as pit + 7, game values come in as v + 7.
TEST_F(ProtocolTest, APartnerFirstGameMirrorsTheNumbers) {
    // ACK to a pairing poll means that the partner starts, while YMOVE would give the first move
    // to the local player. The choice fixes the numbering for the rest of the match.
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[ACK]");
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, PartnerTurn);
    EXPECT_TRUE(protocol.partnerFirst);

    server.Answer("&wait", "SVCMD=[YMOVE]GAME={3}");
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, MyTurn);
    // The list keeps the server's numbers. The shift to local pits happens when a move is taken: 3
    // + 7 = 10.
    EXPECT_EQ(protocol.moves, (std::vector<int>{3}));
    PlayReceivedMoves();
    EXPECT_EQ(received, (std::vector<int>{10}));
    EXPECT_EQ(board[10], 0);

    // Local pit 2 goes out as 2 + 7 = 9, so the scripted answer has to name 9 and not 2.
    server.Answer("&move=9", "SVCMD=[ACK]");
    ASSERT_TRUE(protocol.SendMove(2));
    EXPECT_EQ(LastQuery(), Query("&move=9"));
    EXPECT_EQ(protocol.onlineState, MoveSent);
    // Pit 2 holds seven seeds because the partner's pit 10 sowed its six into 11, 12, 13, 0, 1 and
    // 2.
    EXPECT_EQ(board[2], 7) << "not sown before the server takes it";
    PassWithOutcome();
    EXPECT_EQ(accepted, (std::vector<int>{2}));
    EXPECT_EQ(board[2], 0);
    // One received move and one accepted move. The server's list holds the moves of both sides, so
    // the local move must be counted too, or it would later be played again as the partner's.
    EXPECT_EQ(protocol.replayPos, 2);
    EXPECT_EQ(protocol.onlineState, PartnerTurn);
    EXPECT_TRUE(NoRequestInProgress()) << "an accepted move is not followed by a poll";

    // The tick polls; the partner's next move is the entry after ours.
    server.Answer("&wait", "SVCMD=[YMOVE]GAME={3,9,1}");
    // No request is open after the accepted move, so only a tick can send the poll that fetches
    // this answer. With replayPos at 2, replay goes on at the third entry, 1, which is local pit 1
    // + 7 = 8.
    PassATick();
    EXPECT_EQ(LastQuery(), Query("&wait"));
    PassWithOutcome();
    PlayReceivedMoves();
    EXPECT_EQ(received, (std::vector<int>{10, 8}));
    EXPECT_EQ(protocol.replayPos, 3);
    EXPECT_EQ(protocol.onlineState, MyTurn);
}

// The local player moved first: numbers are the local pits as they stand.
TEST_F(ProtocolTest, ALocalFirstGameKeepsTheNumbers) {
    // YMOVE while pairing gives the local player the first move and clears partnerFirst, so
    // numbers pass unshifted in both directions.
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[YMOVE]");
    PassWithOutcome();
    EXPECT_EQ(protocol.onlineState, MyTurn);
    EXPECT_FALSE(protocol.partnerFirst);

    server.Answer("&move=2", "SVCMD=[ACK]");
    // The pass that took YMOVE also sent a poll, which is still open. The move request takes its
    // place.
    ASSERT_TRUE(protocol.SendMove(2));
    EXPECT_EQ(LastQuery(), Query("&move=2"));
    PassWithOutcome();
    EXPECT_EQ(accepted, (std::vector<int>{2}));
    EXPECT_EQ(protocol.replayPos, 1);

    // replayPos is 1 after the accepted move, so the 2 is passed over and 9 is played as local pit
    // 9, without the shift of 7.
    server.Answer("&wait", "SVCMD=[YMOVE]GAME={2,9}");
    PassATick();
    PassWithOutcome();
    PlayReceivedMoves();
    EXPECT_EQ(received, (std::vector<int>{9}));
}

TEST_F(ProtocolTest, AnExtraTurnOfThePartnerIsPlayedOneMoveAPass) {
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[ACK]");
    PassWithOutcome();
    // Partner first: server pit 0 (local 7) ends its six seeds in the
    // partner's store, so pit 5 (local 12) follows.
    server.Answer("&wait", "SVCMD=[YMOVE]GAME={0,5}");
    PassWithOutcome();
    // Both moves are stored but none is played yet: Pass looks for a received move before it
    // handles the reply, so the first is played one pass later.
    EXPECT_EQ(protocol.moves.size(), 2u);
    Pass();
    EXPECT_EQ(received, (std::vector<int>{7}));
    // Pit 7 sows its six seeds into 8 to 13, and the last lands in the store at 13. Pit 12 now
    // holds seven.
    EXPECT_EQ(board[mowra::kStoreB], 1);
    Pass();
    EXPECT_EQ(received, (std::vector<int>{7, 12}));
    EXPECT_FALSE(protocol.HasReceivedMove());
}

// In this state REJ turns down the move, not the match. The turn goes back to the local player,
// replayPos stays, and a poll replaces the finished move request.
TEST_F(ProtocolTest, ARefusedMoveLeavesTheBoardAndPolls) {
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[YMOVE]");
    PassWithOutcome();
    int before[mowra::kBoardPlaces];
    std::copy(std::begin(board), std::end(board), before);

    server.Answer("&move=4", "SVCMD=[REJ]");
    ASSERT_TRUE(protocol.SendMove(4));
    PassWithOutcome();
    EXPECT_TRUE(accepted.empty());
    EXPECT_TRUE(std::equal(std::begin(board), std::end(board), before));
    EXPECT_EQ(protocol.onlineState, MyTurn);
    EXPECT_EQ(protocol.replayPos, 0);
    EXPECT_EQ(LastQuery(), Query("&wait"));
    EXPECT_FALSE(protocol.rejected);
}

// A move request without a reply leaves the state at MoveSent, and the tick sends the same query
// again until the server answers. The board is sown only once, when the ACK arrives.
TEST_F(ProtocolTest, AFailedMoveRequestIsRepeatedAtTheTick) {
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[YMOVE]");
    PassWithOutcome();

    // The failure taken in one pass, the tick in a later one.
    server.Answer("&move=1", ScriptedGameServer::kCloseSilently);
    ASSERT_TRUE(protocol.SendMove(1));
    PassWithOutcome(Transport::ReplyFailed);
    EXPECT_EQ(protocol.onlineState, MoveSent);
    EXPECT_TRUE(NoRequestInProgress());
    // The repeat sent by the tick is made to fail as well, which sets up the second case below.
    server.Answer("&move=1", ScriptedGameServer::kCloseSilently);
    PassATick();
    EXPECT_EQ(LastQuery(), Query("&move=1"));

    // The failure seen in the very pass that handles the tick.
    AdvanceClock(COnlineProtocol::kTickMs + 1);
    Pass();  // the request is still failing: the tick becomes due
    ASSERT_TRUE(protocol.tickDue);
    server.Answer("&move=1", "SVCMD=[ACK]");
    // This pass first takes the failure, which frees the transport, and then handles the tick
    // already due. The move is therefore repeated in the same pass, and the ACK queued above
    // answers it.
    PassWithOutcome(Transport::ReplyFailed);
    EXPECT_EQ(LastQuery(), Query("&move=1"));
    PassWithOutcome();
    EXPECT_EQ(accepted, (std::vector<int>{1}));
    EXPECT_EQ(protocol.onlineState, PartnerTurn);

    // The three are the first attempt, the repeat after a failure taken earlier, and the repeat in
    // the pass that saw the failure. The polls in the list are not counted.
    std::size_t moveRequests = 0;
    for (const std::string& q : server.Queries()) moveRequests += q == Query("&move=1");
    EXPECT_EQ(moveRequests, 3u);
}

TEST_F(ProtocolTest, TheTickPollsOnlyWhenNoRequestIsInProgress) {
    StartAndRegister();  // a poll is in progress, held by the server
    ASSERT_TRUE(server.WaitForQueries(3));
    // The tick is handled, so tickDue is cleared, but the open poll keeps it from sending another.
    AdvanceClock(COnlineProtocol::kTickMs + 1);
    Pass();
    Pass();
    EXPECT_FALSE(protocol.tickDue);
    EXPECT_EQ(server.Queries().size(), 3u);
    EXPECT_NE(transport.GetReplyState(), Transport::ReplyIdle);

    // In each talking state an idle tick polls.
    for (int state : {Pairing, MyTurn, PartnerTurn}) {
        SCOPED_TRACE(state);
        server.Answer("drop", ScriptedGameServer::kCloseSilently);
        transport.Request("drop");  // abandons the held poll and fails
        WaitForOutcome();
        // Takes the failure without calling HandleReply or HandleTick, so the transport is idle
        // and the state set below is the only thing that decides what the tick does.
        protocol.TakeReplyState();
        protocol.onlineState = state;
        const std::size_t before = server.Queries().size();
        PassATick();
        EXPECT_EQ(LastQuery(), Query("&wait"));
        ASSERT_TRUE(server.WaitForQueries(before + 1));
    }
}

// With nothing listening, the request has failed by the time Start returns, so no wait is needed.
// The failure alone does not refuse the match; the tick does, when it finds the version check
// unanswered.
TEST_F(ProtocolTest, AnUnreachableServerIsRefusedWithinATick) {
    transport.SetServer("127.0.0.1", transport_test::ScriptServer::ClosedPort(), "localhost");
    protocol.Start();
    EXPECT_EQ(transport.GetReplyState(), Transport::ReplyFailed);
    Pass();
    AdvanceClock(5000);
    Pass();
    EXPECT_FALSE(protocol.rejected);
    AdvanceClock(5001);
    Pass();
    Pass();
    EXPECT_TRUE(protocol.rejected);
    EXPECT_TRUE(NoRequestInProgress());
}

TEST_F(ProtocolTest, LeavingUnregistersOnceFromAnyState) {
    for (int state : {CheckingVersion, Registering, Pairing, MyTurn, MoveSent, PartnerTurn}) {
        SCOPED_TRACE(state);
        // Each round starts anew, which lets Leave send again. No answer is queued for this
        // version check, so the server holds it until the request from Leave replaces it.
        protocol.Start();
        protocol.onlineState = state;
        protocol.rejected = state == PartnerTurn;  // an ended match leaves too
        const std::size_t before = server.Queries().size();
        server.Answer("&unreg", "SVCMD=[ACK]");
        protocol.Leave();
        EXPECT_EQ(LastQuery(), Query("&unreg"));
        // A second call must send nothing.
        protocol.Leave();
        ASSERT_TRUE(server.WaitForQueries(before + 2));
        EXPECT_EQ(WaitForOutcome(), Transport::ReplyParsed);
        const std::vector<std::string> queries = server.Queries();
        EXPECT_EQ(std::count(queries.begin() + before, queries.end(), Query("&unreg")), 1);
    }
}

TEST_F(ProtocolTest, GameValuesThatNameNoPartnerPitAreSkipped) {
    struct Case {
        bool partnerFirst;
        int value;
        int pit;  // kSkippedMove when skipped
    };
    const int skipped = COnlineProtocol::kSkippedMove;
    // With the partner first, 0 to 5 map to 7 to 12. The rejected values would land elsewhere: -1
    // on the local store 6, -7 on local pit 0, -8 below the board, 12 on 19. INT_MAX + 7 would
    // overflow, so it must be turned away without being added. With the local player first, only 7
    // to 12 name partner pits; 6 and 13 are stores.
    const Case cases[] = {
        {true, 0, 7},
        {true, 5, 12},
        {true, 3, 10},
        {true, 6, skipped},
        {true, -1, skipped},
        {true, -7, skipped},
        {true, -8, skipped},
        {true, 12, skipped},
        {true, INT_MAX, skipped},
        {true, INT_MIN, skipped},
        {false, 7, 7},
        {false, 12, 12},
        {false, 9, 9},
        {false, 6, skipped},
        {false, 13, skipped},
        {false, 2, skipped},
        {false, 0, skipped},
        {false, -5, skipped},
        {false, INT_MAX, skipped},
    };
    for (const Case& c : cases) {
        protocol.partnerFirst = c.partnerFirst;
        EXPECT_EQ(protocol.LocalPitOf(c.value), c.pit) << c.value << (c.partnerFirst ? " partner first" : "");
    }
}

TEST_F(ProtocolTest, AServerListWithBadValuesPlaysOnlyTheGoodOnes) {
    StartAndRegister();
    server.Answer("&wait", "SVCMD=[ACK]");
    PassWithOutcome();
    server.Answer("&wait", "SVCMD=[YMOVE]GAME={-8,6,-7,99999999999,2147483647,-2147483648,12,1,5}");
    PassWithOutcome();
    PlayReceivedMoves();
    const int skipped = COnlineProtocol::kSkippedMove;
    // Seven of the nine entries are skipped, including one too large for an int, which still takes
    // up its place in the list. Then 1 and 5 become local pits 8 and 12.
    EXPECT_EQ(received, (std::vector<int>{skipped, skipped, skipped, skipped, skipped, skipped, skipped, 8, 12}));
    EXPECT_EQ(protocol.replayPos, 9) << "skipped entries count as played";
    int seeds = 0;
    for (int v : board) seeds += v;
    // Twelve pits of six seeds make 72. Sowing only moves seeds, so a different total would mean
    // that a skipped value had touched the board.
    EXPECT_EQ(seeds, 12 * 6);
}

// Every row of the reply table: a reply taken in a given state, what it
// changes, what it sends, and whether the local player's move is played.
TEST_F(ProtocolTest, EveryServerWordInEveryState) {
    // A row names at most one way for the match to end, and the checks below also require the
    // other two flags to stay false.
    enum Flag { None, Rejected, PartnerLeft, GameOver };
    struct Row {
        int state;
        const char* word;  // nullptr: the reply has no command
        int next;
        Flag flag;
        const char* sent;  // the query's tail after userQuery, "" for "ver=092", nullptr for nothing
        bool played;
        bool gameValuesTaken;
        bool partnerFirst;
    };
    // After a sent move, ACK, YMOVE, POFF and GOVER all count it as played, while REJ, WPAIR or no
    // word hand the turn back and poll. REJ ends the match only up to pairing. Game values are
    // read only in PartnerTurn, and only YMOVE while pairing clears partnerFirst.
    const Row rows[] = {
        {CheckingVersion, "ACK", Registering, None, "&reg", false, false, true},
        {CheckingVersion, "REJ", CheckingVersion, Rejected, "&wait", false, false, true},
        {CheckingVersion, nullptr, CheckingVersion, Rejected, "&wait", false, false, true},
        {CheckingVersion, "ack", CheckingVersion, Rejected, "&wait", false, false, true},
        {Registering, "ACK", Pairing, None, "&wait", false, false, true},
        {Registering, "REJ", Registering, Rejected, nullptr, false, false, true},
        {Registering, "WPAIR", Registering, None, nullptr, false, false, true},
        {Registering, nullptr, Registering, None, nullptr, false, false, true},
        {Pairing, "WPAIR", Pairing, None, "&wait", false, false, true},
        {Pairing, "YMOVE", MyTurn, None, "&wait", false, false, false},
        {Pairing, "ACK", PartnerTurn, None, "&wait", false, false, true},
        {Pairing, "REJ", Pairing, Rejected, "&wait", false, false, true},
        {Pairing, "GOVER", Pairing, GameOver, "&wait", false, false, true},
        {Pairing, "POFF", Pairing, None, "&wait", false, false, true},
        {Pairing, nullptr, Pairing, None, "&wait", false, false, true},
        {MyTurn, "ACK", PartnerTurn, None, "&wait", false, false, true},
        {MyTurn, "POFF", MyTurn, PartnerLeft, "&wait", false, false, true},
        {MyTurn, "GOVER", MyTurn, GameOver, "&wait", false, false, true},
        {MyTurn, "YMOVE", MyTurn, None, "&wait", false, false, true},
        {MyTurn, "REJ", MyTurn, None, "&wait", false, false, true},
        {MoveSent, "ACK", PartnerTurn, None, nullptr, true, false, true},
        {MoveSent, "YMOVE", MyTurn, None, nullptr, true, false, true},
        {MoveSent, "POFF", MoveSent, PartnerLeft, nullptr, true, false, true},
        {MoveSent, "GOVER", MoveSent, GameOver, nullptr, true, false, true},
        {MoveSent, "REJ", MyTurn, None, "&wait", false, false, true},
        {MoveSent, "WPAIR", MyTurn, None, "&wait", false, false, true},
        {MoveSent, nullptr, MyTurn, None, "&wait", false, false, true},
        {PartnerTurn, "YMOVE", MyTurn, None, "&wait", false, true, true},
        {PartnerTurn, "ACK", PartnerTurn, None, "&wait", false, true, true},
        {PartnerTurn, "REJ", PartnerTurn, None, "&wait", false, true, true},
        {PartnerTurn, "POFF", PartnerTurn, PartnerLeft, "&wait", false, true, true},
        {PartnerTurn, "GOVER", PartnerTurn, GameOver, "&wait", false, true, true},
        {PartnerTurn, "WPAIR", PartnerTurn, None, "&wait", false, true, true},
        {PartnerTurn, nullptr, PartnerTurn, None, "&wait", false, true, true},
    };
    int probe = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("state ") + std::to_string(row.state) + " word " + (row.word ? row.word : "(none)"));
        // A fresh protocol for each row, so no flag, move list or position carries over. Start is
        // not called; the fields it would lead to are set by hand.
        COnlineProtocol p(transport);
        p.userQuery = "user=ZELQ_42";
        p.onlineState = row.state;
        // partnerFirst is still true in a new protocol, so sent pit 3 goes with the number 3 + 7 =
        // 10.
        if (row.state == MoveSent) {
            p.sentPit = 3;
            p.lastRequest = "user=ZELQ_42&move=10";
        }
        // A reply to take, with game values the PartnerTurn rows read.
        const std::string query = "probe=" + std::to_string(++probe);
        server.Answer(query,
                      (row.word ? std::string("SVCMD=[") + row.word + "]" : std::string()) + "GAME={4}ONLINE={2}");
        // Also replaces a poll that the row before may have left open. The outcome awaited next is
        // the probe's.
        transport.Request(query);
        ASSERT_EQ(WaitForOutcome(), Transport::ReplyParsed);
        ASSERT_EQ(p.TakeReplyState(), Transport::ReplyParsed);

        EXPECT_EQ(p.HandleReply(), row.played);
        EXPECT_EQ(p.onlineState, row.next);
        EXPECT_EQ(p.rejected, row.flag == Rejected);
        EXPECT_EQ(p.partnerLeft, row.flag == PartnerLeft);
        EXPECT_EQ(p.serverGameOver, row.flag == GameOver);
        EXPECT_EQ(p.partnerFirst, row.partnerFirst);
        EXPECT_EQ(p.replayPos, row.played ? 1 : 0);
        // The value is stored as the server sent it, 4, and not as local pit 11.
        EXPECT_EQ(p.moves, row.gameValuesTaken ? std::vector<int>{4} : std::vector<int>{});
        if (row.sent == nullptr) {
            EXPECT_TRUE(NoRequestInProgress());
        } else {
            EXPECT_FALSE(NoRequestInProgress());
            EXPECT_EQ(LastQuery(), std::string("user=ZELQ_42") + row.sent);
            // In the MoveSent rows this shows that the poll has displaced the move request set up
            // above, so the refused move is no longer the last request.
            if (std::string(row.sent) == "&wait") {
                EXPECT_EQ(p.lastRequest, "user=ZELQ_42&wait");
            }
        }
    }
}

// The server sends its whole list each time. Two values against replayPos 2 bring nothing new, so
// nothing is left to play.
TEST_F(ProtocolTest, GameValuesNoLongerThanWhatWasPlayedAreNotTaken) {
    protocol.userQuery = "user=ZELQ_1";
    protocol.onlineState = PartnerTurn;
    protocol.moves = {3, 9};
    protocol.replayPos = 2;
    server.Answer("probe", "SVCMD=[ACK]GAME={3,9}");
    transport.Request("probe");
    ASSERT_EQ(WaitForOutcome(), Transport::ReplyParsed);
    protocol.TakeReplyState();
    protocol.HandleReply();
    EXPECT_EQ(protocol.moves, (std::vector<int>{3, 9}));
    EXPECT_FALSE(protocol.HasReceivedMove());
}

TEST_F(ProtocolTest, AMoveIsSentOnlyForAnOwnPitInTheLocalTurn) {
    protocol.Start();
    EXPECT_FALSE(protocol.SendMove(2)) << "not the local turn";
    protocol.onlineState = MyTurn;
    // One below the board, the local store, the partner's first pit and the partner's store: the
    // nearest values outside the local pits 0 to 5.
    for (int pit : {-1, 6, 7, 13}) EXPECT_FALSE(protocol.SendMove(pit)) << pit;
    // Still the version check, so none of the refused calls reached the transport.
    EXPECT_EQ(LastQuery(), "ver=092");
    // The state is still MyTurn here, so it is the end of the match alone that stops the move.
    protocol.partnerLeft = true;
    EXPECT_FALSE(protocol.SendMove(2)) << "the match has ended";
}

}  // namespace
}  // namespace online_test
