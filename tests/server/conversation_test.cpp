// The game server's conversation, driven over real loopback connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "game/rules.h"
#include "server/bot.h"
#include "server/request.h"
#include "tests/server/server_fixture.h"
#include "tests/support/wait_until.h"

namespace mowra::server::testing {
namespace {

using std::chrono::milliseconds;

PairedGame Pair(const Endpoint& endpoint) { return PairPlayers(endpoint); }

// Compares two boards seen from opposite sides: place i of one is place i + 7 of the other,
// wrapping at 14. So a[0] must equal b[7], and a[6] must equal b[13].
bool Mirrored(const std::array<int, 14>& a, const std::array<int, 14>& b) {
    for (int i = 0; i < 14; ++i)
        if (a[i] != b[(i + 7) % 14]) return false;
    return true;
}

// A finished board has empty pits and every seed in a store. The total is 72 because twelve pits
// start with six seeds each, so a seed lost or sown twice shows even when the pits are empty.
bool Finished(const std::array<int, 14>& board) {
    for (int i = 0; i < 14; ++i)
        if (i != kStoreA && i != kStoreB && board[i] != 0) return false;
    return board[kStoreA] + board[kStoreB] == 72;
}

TEST(Conversation, TwoClientsPlayAWholeGameToTheEnd) {
    // Different seeds give different games; each must stay in step on both sides.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        InProcessServer server;
        ClientModel alice(server.ServerEndpoint(), "user=ZELQ_" + std::to_string(seed * 10 + 1), seed);
        ClientModel bob(server.ServerEndpoint(), "user=ZELQ_" + std::to_string(seed * 10 + 2), seed + 100);
        std::string aliceFault, bobFault;
        std::thread a([&] { aliceFault = alice.PlayMatch(milliseconds(60000)); });
        std::thread b([&] { bobFault = bob.PlayMatch(milliseconds(60000)); });
        a.join();
        b.join();
        EXPECT_EQ(aliceFault, "");
        EXPECT_EQ(bobFault, "");
        EXPECT_FALSE(alice.Rejected() || alice.PartnerLeft());
        EXPECT_FALSE(bob.Rejected() || bob.PartnerLeft());
        EXPECT_NE(alice.PartnerFirst(), bob.PartnerFirst()) << "exactly one of them moves first";
        EXPECT_TRUE(Finished(alice.Board()));
        EXPECT_TRUE(Mirrored(alice.Board(), bob.Board())) << "both boards show the same final position";
        EXPECT_EQ(alice.MovesPlayed(), bob.MovesPlayed());
        EXPECT_GT(alice.MovesPlayed(), 6);

        EXPECT_EQ(server.Stats().lobby.gamesRunning, 0u);
        alice.Leave();
        bob.Leave();
        const ServerStats after = server.Stats();
        EXPECT_EQ(after.lobby.players, 0u);
        EXPECT_EQ(after.lobby.games, 0u) << "a game is forgotten once both players have left";
        const auto log = server.Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [](const std::string& l) { return l.find(" over: ") != std::string::npos; }));
    }
}

TEST(Conversation, VersionCheck) {
    InProcessServer server;
    struct Case {
        const char* query;
        const char* command;
        int status;
    };
    const Case cases[] = {
        {"ver=092", "ACK", 200},  {"ver=091", "REJ", 200}, {"ver=", "REJ", 200},
        {"ver=0920", "REJ", 200}, {"VER=092", "REJ", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const ParsedReply reply = Query(server.ServerEndpoint(), c.query);
        EXPECT_EQ(reply.command, c.command);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.online, "0");
    }
}

// The server closes a connection as soon as its answer is written, but not
// over bytes the client sent after its head: closed unread, they would turn
// the close into a reset, and many systems (the game's among them) throw
// away on a reset whatever the client has not read yet. Linux keeps it, so
// the check is that the connection ends with an orderly close.
TEST(Conversation, BytesSentAfterTheHeadDoNotCutTheAnswerOff) {
    InProcessServer server;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(server.ServerEndpoint().port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    const std::string text = ClientRequestText("ver=092") + std::string(20000, 'x');  // more than one read takes
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    std::this_thread::sleep_for(milliseconds(200));  // the answer waits, unread
    std::string raw;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) raw.append(chunk, static_cast<std::size_t>(n));
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    EXPECT_EQ(n, 0) << "not reset: " << std::strerror(error);
    const ParsedReply reply = ParseReplyText(raw);
    EXPECT_EQ(reply.status, 200) << raw;
    EXPECT_EQ(reply.command, "ACK");
}

// A head that arrives in pieces is read as it comes; a head that fills the
// limit without its empty line closes the connection unanswered.
TEST(Conversation, AHeadInPiecesIsAnsweredAndOneTooLargeIsNot) {
    InProcessServer server;
    auto send = [&](const std::vector<std::string>& pieces) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(server.ServerEndpoint().port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
        for (const std::string& piece : pieces) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(milliseconds(20));
        }
        std::string raw;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) raw.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        return raw;
    };
    const std::string head = ClientRequestText("ver=092");
    const ParsedReply reply = ParseReplyText(
        send({head.substr(0, 5), head.substr(5, 30), head.substr(35, head.size() - 37), head.substr(head.size() - 2)}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.command, "ACK");
    const std::string big = "GET /mowra/index.php?ver=092 HTTP/1.0\r\nX: " + std::string(kMaxRequestHead, 'a');
    EXPECT_EQ(send({big.substr(0, 3000), big.substr(3000)}), "") << "closed without an answer";
}

TEST(Conversation, PairingHoldsThenSaysWpairAndCountsPlayersOnline) {
    InProcessServer server;
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_1&reg").command, "ACK");
    const auto start = std::chrono::steady_clock::now();
    const ParsedReply reply = Query(server.ServerEndpoint(), "user=ZELQ_1&wait");
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150)) << "held for the hold time";
    EXPECT_EQ(reply.command, "WPAIR");
    EXPECT_EQ(reply.online, "1");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_2&reg").online, "2");
    // A repeated registration from the same place is taken again.
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_2&reg").command, "ACK");
    EXPECT_EQ(server.Stats().lobby.players, 2u);
}

TEST(Conversation, OwnTurnPollIsHeldAndNeverSaysAck) {
    InProcessServer server;
    const PairedGame game = Pair(server.ServerEndpoint());
    // The first mover's poll during its own turn: "ACK" would make its client
    // believe the partner is to move.
    EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&wait").command, "YMOVE");
    // The second mover's polls with no news are held and answered ACK, each
    // for the whole hold: an answer that repeats the last one is no news.
    for (int poll = 0; poll < 3; ++poll) {
        SCOPED_TRACE(poll);
        const auto start = std::chrono::steady_clock::now();
        const ParsedReply reply = Query(server.ServerEndpoint(), game.second + "&wait");
        EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150)) << "held for the hold time";
        EXPECT_EQ(reply.command, "ACK");
        EXPECT_TRUE(reply.game.empty());
    }
}

TEST(Conversation, HeldPollIsAnsweredWhenThePartnerMoves) {
    InProcessServer server;
    const PairedGame game = Pair(server.ServerEndpoint());
    ParsedReply partnerView;
    std::thread waiter([&] { partnerView = Query(server.ServerEndpoint(), game.second + "&wait"); });
    EXPECT_TRUE(WaitForHeldPolls(server.ServerEndpoint(), 1));
    // Pit 0 holds six seeds: the last one lands in the store, another move.
    const ParsedReply extra = Query(server.ServerEndpoint(), game.first + "&move=0");
    waiter.join();
    EXPECT_EQ(extra.command, "YMOVE");
    EXPECT_EQ(partnerView.command, "ACK") << "the partner moves again";
    EXPECT_EQ(partnerView.game, std::vector<int>{0});

    std::thread waiter2([&] { partnerView = Query(server.ServerEndpoint(), game.second + "&wait"); });
    EXPECT_TRUE(WaitForHeldPolls(server.ServerEndpoint(), 1));
    const ParsedReply passes = Query(server.ServerEndpoint(), game.first + "&move=1");
    waiter2.join();
    EXPECT_EQ(passes.command, "ACK");
    EXPECT_EQ(passes.game, (std::vector<int>{0, 1}));
    EXPECT_EQ(partnerView.command, "YMOVE");
    EXPECT_EQ(partnerView.game, (std::vector<int>{0, 1}));

    // The second mover's pits are 7-12 in the first mover's numbering.
    EXPECT_EQ(Query(server.ServerEndpoint(), game.second + "&move=12").command, "ACK");
    const ParsedReply firstView = Query(server.ServerEndpoint(), game.first + "&wait");
    EXPECT_EQ(firstView.command, "YMOVE");
    EXPECT_EQ(firstView.game, (std::vector<int>{0, 1, 12}));
}

TEST(Conversation, BadMovesAreRejectedAndChangeNothing) {
    InProcessServer server;
    const PairedGame game = Pair(server.ServerEndpoint());
    const Endpoint& at = server.ServerEndpoint();
    struct Case {
        std::string query;
        const char* why;
    };
    const Case cases[] = {
        {game.second + "&move=7", "out of turn"},  {game.first + "&move=6", "a store"},
        {game.first + "&move=13", "a store"},      {game.first + "&move=7", "the partner's pit"},
        {game.first + "&move=-1", "out of range"}, {game.first + "&move=99", "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Query(at, c.query).command, "REJ");
    }
    EXPECT_EQ(Query(at, game.first + "&move=0").command, "YMOVE");
    EXPECT_EQ(Query(at, game.first + "&wait").command, "YMOVE");  // clears the repeat memory
    EXPECT_EQ(Query(at, game.first + "&move=0").command, "REJ") << "pit 0 is empty now";
    const ParsedReply view = Query(at, game.second + "&wait");
    EXPECT_EQ(view.game, std::vector<int>{0}) << "only the accepted move is in the list";
}

TEST(Conversation, RepeatedMoveAfterALostReplyGetsTheSameAnswer) {
    InProcessServer server;
    const PairedGame game = Pair(server.ServerEndpoint());
    EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&move=2").command, "ACK");
    // The client repeats its last request when the reply did not arrive.
    const ParsedReply again = Query(server.ServerEndpoint(), game.first + "&move=2");
    EXPECT_EQ(again.command, "ACK");
    EXPECT_EQ(again.game, std::vector<int>{2}) << "played once only";
}

TEST(Conversation, NameIsBoundToTheAddressThatRegisteredIt) {
    InProcessServer server;
    const PairedGame game = Pair(server.ServerEndpoint());
    Endpoint elsewhere = server.ServerEndpoint();
    elsewhere.source = "127.0.0.2";
    // Elsewhere the name is unknown: refused, and a second poll is told the
    // partner left, which ends that client's game.
    const std::pair<const char*, const char*> cases[] = {
        {"&reg", "REJ"}, {"&wait", "REJ"}, {"&move=0", "REJ"}, {"&wait", "POFF"}, {"&unreg", "REJ"}};
    for (const auto& [action, word] : cases) {
        SCOPED_TRACE(action);
        EXPECT_EQ(Query(elsewhere, game.first + action).command, word);
    }
    EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&move=0").command, "YMOVE") << "the game is untouched";
}

// Behind a balancer every connection comes from the balancer: with
// --trust-proxy the name is bound to the address the balancer forwards, and
// a request older than one already taken changes nothing; without it,
// both fields are anybody's and are ignored.
TEST(Conversation, ABalancersAddressAndOrderAreTakenOnlyWhenTrusted) {
    auto send = [](const Endpoint& at, const std::string& query, const char* address, int order) {
        return Exchange(at, "GET /mowra/index.php?" + query + " HTTP/1.0\r\nX-Real-IP: " + address +
                                "\r\nX-Mowra-Order: " + std::to_string(order) + "\r\n\r\n");
    };
    ServerOptions trusting = FastOptions();
    trusting.trustProxy = true;
    InProcessServer behind(trusting);
    EXPECT_EQ(send(behind.ServerEndpoint(), "user=ZELQ_7&reg", "203.0.113.7", 10).command, "ACK");
    EXPECT_EQ(send(behind.ServerEndpoint(), "user=ZELQ_7&wait", "203.0.113.8", 11).command, "REJ") << "another player";
    EXPECT_EQ(send(behind.ServerEndpoint(), "user=ZELQ_7&wait", "203.0.113.7", 12).command, "WPAIR");
    EXPECT_EQ(send(behind.ServerEndpoint(), "user=ZELQ_7&unreg", "203.0.113.7", 11).command, "WPAIR")
        << "older: nothing done";
    EXPECT_EQ(send(behind.ServerEndpoint(), "user=ZELQ_7&unreg", "203.0.113.7", 13).command, "ACK");

    InProcessServer direct;
    EXPECT_EQ(send(direct.ServerEndpoint(), "user=ZELQ_8&reg", "203.0.113.7", 10).command, "ACK");
    EXPECT_EQ(send(direct.ServerEndpoint(), "user=ZELQ_8&unreg", "203.0.113.8", 1).command, "ACK");
}

TEST(Conversation, PartnerLeavingOrFallingSilentGivesPoffAndTheSilentOneRejThenPoff) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "unregistered");
        ServerOptions options = FastOptions();
        options.lobby.silence = Millis(600);
        InProcessServer server(options);
        const PairedGame game = Pair(server.ServerEndpoint());
        ParsedReply held;
        std::thread waiter([&] {
            // Keep polling as a client does until something other than "ACK" comes.
            for (int i = 0; i < 40; ++i) {
                held = Query(server.ServerEndpoint(), game.second + "&wait");
                if (held.command != "ACK") break;
            }
        });
        if (!silent) {
            EXPECT_TRUE(WaitForHeldPolls(server.ServerEndpoint(), 1));
            EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&unreg").command, "ACK");
        }
        waiter.join();
        EXPECT_EQ(held.command, "POFF");
        EXPECT_EQ(Query(server.ServerEndpoint(), game.second + "&move=7").command, "REJ");
        // A player dropped for silence is unknown now: its move is refused
        // (so its client sows nothing), its first poll too (ending pairing),
        // and the next is told its partner left (ending a game).
        if (silent) {
            EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&move=0").command, "REJ");
            EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&wait").command, "REJ");
            EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&wait").command, "POFF");
            EXPECT_EQ(Query(server.ServerEndpoint(), game.first + "&wait").command, "POFF");
        }
        EXPECT_EQ(server.Stats().lobby.gamesRunning, 0u);
    }
}

TEST(Conversation, PlayerLimitRefusesRegistration) {
    ServerOptions options = FastOptions();
    options.lobby.maxPlayers = 2;
    InProcessServer server(options);
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=A&reg").command, "ACK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=B&reg").command, "ACK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=C&reg").command, "REJ");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=A&unreg").command, "ACK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=C&reg").command, "ACK");
}

TEST(Conversation, StatusReportsPlayersGamesAndRequests) {
    InProcessServer server;
    Pair(server.ServerEndpoint());
    const ParsedReply status = Exchange(server.ServerEndpoint(), "GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.raw.find("\"players_online\":2"), std::string::npos) << status.raw;
    EXPECT_NE(status.raw.find("\"games_running\":1"), std::string::npos) << status.raw;
    // Every answer written counts, the status answers too (pairing polls them).
    auto served = [](const std::string& raw) {
        const std::size_t at = raw.find("\"requests_served\":");
        return at == std::string::npos ? -1L : std::atol(raw.c_str() + at + 18);
    };
    const long before = served(status.raw);
    EXPECT_GE(before, 4) << status.raw;
    EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092").command, "ACK");
    EXPECT_EQ(served(Exchange(server.ServerEndpoint(), "GET /status HTTP/1.0\r\n\r\n").raw), before + 2)
        << "the first status answer and the version check";
    EXPECT_EQ(Exchange(server.ServerEndpoint(), "GET /other HTTP/1.0\r\n\r\n").status, 404);
    EXPECT_EQ(Exchange(server.ServerEndpoint(), "PUT /status HTTP/1.0\r\n\r\n").status, 405);
}

TEST(Conversation, LonePlayerGetsTheComputerAndPlaysToTheEnd) {
    ServerOptions options = FastOptions();
    options.lobby.botAfter = Millis(1000);
    options.lobby.hold = Millis(400);
    InProcessServer server(options, MakeSearchBot(3));
    ClientModel alone(server.ServerEndpoint(), "user=ZELQ_42", 7);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(alone.PlayMatch(milliseconds(60000)), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1000)) << "no computer before --bot-after";
    EXPECT_FALSE(alone.Rejected() || alone.PartnerLeft());
    EXPECT_FALSE(alone.PartnerFirst()) << "the player who waited moves first";
    EXPECT_TRUE(Finished(alone.Board()));
    alone.Leave();
    EXPECT_EQ(server.Stats().lobby.games, 0u);
}

}  // namespace
}  // namespace mowra::server::testing

namespace mowra::server::testing {
namespace {

TEST(Conversation, ComputerThinkingNeverStallsTheServer) {
    // The chooser blocks until the test lets it go; meanwhile the server must
    // keep answering. It then answers nonsense, which the server replaces with
    // a legal move.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    BotChooser stubborn = [released, &calls](const std::array<int, kBoardPlaces>&) {
        ++calls;
        released.wait();
        return std::vector<int>{99};
    };
    ServerOptions options = FastOptions();
    options.lobby.botAfter = Millis(1);
    InProcessServer server(options, stubborn);
    const Endpoint& at = server.ServerEndpoint();
    ASSERT_EQ(Query(at, "user=ZELQ_1&reg").command, "ACK");
    std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(Query(at, "user=ZELQ_1&wait").command, "YMOVE");
    ASSERT_EQ(Query(at, "user=ZELQ_1&move=2").command,
              "ACK");  // six seeds from pit 2 end in pit 8, on the computer's side

    mowra_test::WaitUntil([&] { return calls.load() != 0; }, milliseconds(500));
    ASSERT_EQ(calls.load(), 1) << "the computer is thinking";
    EXPECT_EQ(Query(at, "ver=092", milliseconds(2000)).command, "ACK");
    EXPECT_EQ(Query(at, "user=ZELQ_1&wait", milliseconds(2000)).command, "ACK") << "still the computer's turn";

    release.set_value();
    ParsedReply reply;
    for (int i = 0; i < 20 && reply.command != "YMOVE"; ++i) reply = Query(at, "user=ZELQ_1&wait");
    EXPECT_EQ(reply.command, "YMOVE");
    ASSERT_EQ(reply.game.size(), 2u);
    EXPECT_EQ(reply.game[1], 7) << "the first legal pit stands in for the nonsense";
}

}  // namespace
}  // namespace mowra::server::testing
