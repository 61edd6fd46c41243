// What the server does when the game client's replies get lost: a move sent
// again, a pairing answer that never arrived, a poll the client closed, a
// server that restarted under a running game. Each test follows the client's
// requests in the order the client makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "tests/server/child_server.h"
#include "tests/server/protocol_client.h"
#include "tests/server/server_fixture.h"
#include "tests/support/wait_until.h"

namespace mowra::server::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

bool Logged(const std::vector<std::string>& log, const std::string& part) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(LostReplies, ResentMoveIsNotPlayedAgainAfterThePartnerRefilledItsPit) {
    InProcessServer server;
    const Endpoint& at = server.ServerEndpoint();
    const PairedGame game = PairPlayers(at);
    EXPECT_EQ(Query(at, game.first + "&move=0").command, "YMOVE");  // six seeds end in the store
    EXPECT_EQ(Query(at, game.first + "&move=1").command, "ACK");    // this answer is lost
    // Pit 12's six seeds go round to pits 0-4: pit 1 is full again.
    EXPECT_EQ(Query(at, game.second + "&move=12").command, "ACK");

    // The client repeats its move at its next tick.
    const ParsedReply resent = Query(at, game.first + "&move=1");
    EXPECT_EQ(resent.command, "ACK") << "played, and the partner is to move as far as the client knows";
    EXPECT_EQ(resent.game, (std::vector<int>{0, 1, 12})) << "not 0,1,12,1";

    // Its next poll brings the partner's move and its turn.
    const ParsedReply poll = Query(at, game.first + "&wait");
    EXPECT_EQ(poll.command, "YMOVE");
    EXPECT_EQ(poll.game, (std::vector<int>{0, 1, 12}));
    // After a poll the same pit is a new move.
    EXPECT_EQ(Query(at, game.first + "&move=1").game, (std::vector<int>{0, 1, 12, 1}));
    EXPECT_TRUE(Logged(server.Log(), "ZELQ_100 sent move 1 again (its answer was lost): answered ACK"));
}

TEST(LostReplies, MoveWhoseLapRefillsItsOwnPitIsAnsweredSoThatAPollComesBetween) {
    InProcessServer server;
    const Endpoint& at = server.ServerEndpoint();
    const PairedGame game = PairPlayers(at);
    // These moves pile fourteen seeds into pit 12; each passes the turn.
    const int opening[] = {1, 8, 5, 11, 4, 9, 3, 7, 2};
    bool firstToMove = true;
    for (int pit : opening) {
        SCOPED_TRACE(pit);
        EXPECT_EQ(Query(at, (firstToMove ? game.first : game.second) + "&move=" + std::to_string(pit)).command, "ACK");
        firstToMove = !firstToMove;
    }
    // Fourteen seeds from pit 12 go once round the board, drop one back into
    // pit 12 and end in the store: another move, and pit 12 is legal again.
    const ParsedReply lap = Query(at, game.second + "&move=12");
    EXPECT_EQ(lap.command, "ACK") << "YMOVE would let the client send pit 12 again with no poll between";
    EXPECT_EQ(lap.game.size(), 10u);

    const ParsedReply resent = Query(at, game.second + "&move=12");
    EXPECT_EQ(resent.command, "ACK");
    EXPECT_EQ(resent.game.size(), 10u) << "a resend plays nothing";

    const ParsedReply poll = Query(at, game.second + "&wait");
    EXPECT_EQ(poll.command, "YMOVE") << "the extra turn, at once";
    // Pit 12's single seed ends in the store: another move again.
    const ParsedReply again = Query(at, game.second + "&move=12");
    EXPECT_EQ(again.command, "YMOVE");
    ASSERT_EQ(again.game.size(), 11u);
    EXPECT_EQ(again.game[9], 12);
    EXPECT_EQ(again.game[10], 12);
    EXPECT_TRUE(Logged(server.Log(), "plays 12 and moves again after a poll (its lap refilled the pit)"));
}

TEST(LostReplies, SecondMoverWhoseAckWasLostIsNotToldYmove) {
    ServerOptions options = FastOptions();
    options.lobby.promptWindow = Millis(300);
    InProcessServer server(options);
    const Endpoint& at = server.ServerEndpoint();
    const PairedGame game = PairPlayers(at);  // the second mover's ACK is lost
    // Its partner moves first; now the second mover is to move.
    EXPECT_EQ(Query(at, game.first + "&move=2").command, "ACK");

    // Still in pairing, the client repeats its poll only at its tick; once
    // an ACK arrives it polls again at once. YMOVE while it still waits for
    // its pairing answer would make it play as the first mover.
    struct Poll {
        int afterMs;
        const char* word;
        const char* why;
    };
    const Poll polls[] = {
        {800, "ACK", "a tick later: the pairing answer may still be missing"},
        {0, "ACK", "at once, by chance, after the lost ACK; this ACK is lost too"},
        {800, "ACK", "a tick later again: one prompt poll is not enough"},
        {0, "ACK", "the client has the ACK and polls at once"},
        {0, "YMOVE", "a second prompt poll in a row: it has the ACK"},
    };
    for (const Poll& poll : polls) {
        SCOPED_TRACE(poll.why);
        std::this_thread::sleep_for(milliseconds(poll.afterMs));
        const ParsedReply reply = Query(at, game.second + "&wait");
        EXPECT_EQ(reply.command, poll.word);
        EXPECT_EQ(reply.game, std::vector<int>{2});
    }
    EXPECT_TRUE(Logged(server.Log(), "ZELQ_200 has its pairing answer"));
}

TEST(LostReplies, ClosedPollsNewsIsAnsweredAtOnceAtTheNextPoll) {
    ServerOptions options = FastOptions();
    options.lobby.hold = Millis(3000);
    options.lobby.silence = Millis(10000);
    InProcessServer server(options);
    const Endpoint& at = server.ServerEndpoint();
    const PairedGame game = PairPlayers(at);
    // The second mover's poll is held; its client closes it.
    AbandonedRequest poll(at, game.second + "&wait");
    ASSERT_TRUE(WaitForHeldPolls(at, 1));
    poll.Abandon();
    ASSERT_TRUE(WaitForHeldPolls(at, 0)) << "the server saw the poll go";
    EXPECT_EQ(Query(at, game.first + "&move=0").command, "YMOVE");

    const auto start = Clock::now();
    const ParsedReply reply = Query(at, game.second + "&wait");
    EXPECT_LT(Clock::now() - start, milliseconds(1500)) << "not held for the 3 s hold";
    EXPECT_EQ(reply.command, "ACK");
    EXPECT_EQ(reply.game, std::vector<int>{0});
}

// A poll without news held this briefly is not watched for its client
// going: the news written to it finds the client gone as it is written, and
// is not counted as told.
TEST(LostReplies, ClosedBriefPollsNewsIsNotCountedAsTold) {
    ServerOptions options = FastOptions();
    options.lobby.hold = Millis(95);
    options.lobby.silence = Millis(10000);
    InProcessServer server(options);
    const Endpoint& at = server.ServerEndpoint();
    const PairedGame game = PairPlayers(at);
    const std::string name = game.second.substr(std::string("user=").size());
    // Polls at once after the ACK: the pairing answer arrived, and a poll's
    // hold ends with nothing to count.
    for (int poll = 0; poll < Lobby::kPromptPollsToConfirm; ++poll)
        ASSERT_EQ(Query(at, game.second + "&wait").command, "ACK");
    ASSERT_TRUE(Logged(server.Log(), name + " has its pairing answer"));
    const std::optional<PlayerRecord> before = server.Player(name);
    ASSERT_TRUE(before);
    AbandonedRequest poll(at, game.second + "&wait");
    ASSERT_TRUE(WaitForHeldPolls(at, 1));
    poll.Abandon();
    EXPECT_EQ(Query(at, game.first + "&move=0").command, "YMOVE");
    ASSERT_TRUE(WaitForHeldPolls(at, 0)) << "the closed poll's slot is free at the latest with its hold";
    const std::optional<PlayerRecord> after = server.Player(name);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->told, before->told) << "the move's news did not reach the closed poll";

    const ParsedReply reply = Query(at, game.second + "&wait");
    EXPECT_EQ(reply.command, "ACK");
    EXPECT_EQ(reply.game, std::vector<int>{0});

    // One more closed, with no news at all: its hold ends it.
    AbandonedRequest quiet(at, game.second + "&wait");
    ASSERT_TRUE(WaitForHeldPolls(at, 1));
    quiet.Abandon();
    EXPECT_TRUE(WaitForHeldPolls(at, 0));
    EXPECT_TRUE(mowra_test::WaitUntil([&] { return server.Stats().connections == 0; })) << "no connection left open";
}

TEST(LostReplies, UnknownPlayersMoveIsRefusedFirstPollRefusedThenPartnerLeft) {
    InProcessServer server;
    const std::pair<const char*, const char*> cases[] = {{"user=ZELQ_5&move=3", "REJ"},
                                                         {"user=ZELQ_5&wait", "REJ"},
                                                         {"user=ZELQ_5&wait", "POFF"},
                                                         {"user=ZELQ_5&unreg", "REJ"},
                                                         {"user=ZELQ_6&wait", "REJ"}};
    for (const auto& [query, word] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Query(server.ServerEndpoint(), query).command, word);
    }
    EXPECT_TRUE(Logged(server.Log(),
                       "unknown player ZELQ_5 from 127.0.0.1 (server restarted, or dropped): &wait answered REJ"));
    EXPECT_TRUE(Logged(server.Log(),
                       "unknown player ZELQ_5 from 127.0.0.1 (server restarted, or dropped): &wait answered POFF"));

    // Registering again makes the name a player; dropped again, it starts over at REJ.
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_5&reg").command, "ACK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_5&unreg").command, "ACK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_5&wait").command, "REJ");
}

TEST(LostReplies, SecondRegistrationOfAPlayerInAGameIsLogged) {
    InProcessServer server;
    const PairedGame game = PairPlayers(server.ServerEndpoint());
    EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&reg").command, "ACK");
    EXPECT_TRUE(Logged(server.Log(), "second registration of ZELQ_100 from 127.0.0.1 while in game 1"));
}

// In memory, a restart loses the game: both clients are told their partner
// left. On a shared store the game goes on where it was.
TEST(LostReplies, RestartedServerLosesNothingOnASharedStoreAndTellsThePartnerLeftInMemory) {
    const std::vector<std::string> fast = {"--hold", "0.1", "--prompt-window", "0.1"};
    auto first = std::make_unique<ChildServer>(MOWRA_SERVER_BIN, fast);
    ASSERT_TRUE(first->Running());
    const Endpoint endpoint = first->ServerEndpoint();

    ClientTiming timing;
    timing.tickMs = 250;
    timing.passMs = 10;
    ProtocolClient alice(endpoint, 1, timing, {}, 11);
    ProtocolClient bob(endpoint, 2, timing, {}, 12);
    const std::atomic<bool> stop{false};
    std::thread a([&] { alice.Play(std::chrono::seconds(60), stop); });
    std::thread b([&] { bob.Play(std::chrono::seconds(60), stop); });

    // Let each play a few moves, then restart the server on the same port.
    const auto movesOf = [&](const std::string& player) {
        const std::string log = first->LogText(), played = player + " plays ";
        int count = 0;
        for (std::size_t at = log.find(played); at != std::string::npos; at = log.find(played, at + 1)) ++count;
        return count;
    };
    ASSERT_TRUE(mowra_test::WaitUntil([&] { return movesOf("ZELQ_1") >= 2 && movesOf("ZELQ_2") >= 2; },
                                      std::chrono::seconds(20), milliseconds(10)));
    first.reset();
    std::vector<std::string> again = fast;
    again.insert(again.end(), {"--listen", "127.0.0.1:" + std::to_string(endpoint.port)});
    if (TestOnRedis()) again.insert(again.end(), {"--store", TestRedis().Url()});  // the same, not emptied
    ChildServer second(MOWRA_SERVER_BIN, again);
    a.join();
    b.join();
    ASSERT_TRUE(second.Running()) << "port " << endpoint.port << " taken meanwhile";

    for (const ProtocolClient* client : {&alice, &bob}) {
        SCOPED_TRACE(client->Name());
        EXPECT_GT(client->History().size(), 1u) << "it played before the restart";
        EXPECT_FALSE(client->TimedOut() || client->Rejected());
        if (TestOnRedis()) {
            EXPECT_TRUE(client->ServerGameOver() || client->BoardOver()) << "the game was played to its end";
            EXPECT_FALSE(client->PartnerLeft());
        } else {
            EXPECT_TRUE(client->PartnerLeft());
            EXPECT_FALSE(client->ServerGameOver());
        }
    }
    if (TestOnRedis()) {
        // Each sees itself as side A.
        EXPECT_EQ(alice.FinalBoard()[6], bob.FinalBoard()[13]);
        EXPECT_EQ(alice.FinalBoard()[13], bob.FinalBoard()[6]);
        return;
    }
    // Each client learns it within its first requests, instead of polling for ever.
    EXPECT_LE(second.Status("requests_served"), 12);
    EXPECT_TRUE(second.LogSays("unknown player ZELQ_1 ")) << second.LogText();
    EXPECT_TRUE(second.LogSays("unknown player ZELQ_2 ")) << second.LogText();
}

}  // namespace
}  // namespace mowra::server::testing
