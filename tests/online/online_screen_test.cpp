// The online match screen pass by pass, without a window: a scripted game
// server on loopback, the device clock set by the test, taps fed through the
// window procedure. Status pictures and digits are one-pixel pictures of
// their own colour, so the back buffer shows what was drawn where.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "online/online_match.h"
#include "tests/game_screens/screen_fixture.h"
#include "tests/online/scripted_game_server.h"
#include "tests/online/winsock_started.h"
#include "tests/transport/transport_fixture.h"

namespace online_test {
namespace {

// Colour tags (the red channel of a 565 pixel).
constexpr int kPairingTag = 20;
constexpr int kWaitTag = 21;
constexpr int kRejectedTag = 22;
constexpr int kPartnerLeftTag = 23;
int DigitTag(int digit) { return digit + 1; }

class OnlineScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(winsock.started);
        transport.SetServer("127.0.0.1", server.Port(), "localhost");
        // Real sizes where the screen hit-tests: the pits and the exit button.
        Replace(game.imgPit, SolidPicture(87, 38, 90, 60, 30));
        Replace(game.imgExit, SolidPicture(28, 28, 200, 200, 180));
        Replace(game.imgExitPressed, SolidPicture(28, 28, 200, 200, 180));
        Replace(game.imgPairing, Tagged(kPairingTag));
        Replace(game.imgWait, Tagged(kWaitTag));
        Replace(game.imgRejected, Tagged(kRejectedTag));
        Replace(game.imgPartnerLeft, Tagged(kPartnerLeftTag));
        for (int d = 0; d < 10; ++d) Replace(game.imgBigDigit[d], Tagged(DigitTag(d)));
        SetTime(now);
    }

    static void Replace(CSurface*& slot, CSurface* picture) {
        delete slot;
        slot = picture;
    }
    static CSurface* Tagged(int tag) { return SolidPicture(1, 1, static_cast<std::uint8_t>(8 * tag), 0, 0); }
    int Tag(int x, int y) const { return At(x, y) >> 11; }

    // Centres of what the player taps, engine coordinates.
    static constexpr int kRowX = 45;
    static int RowY(int pit) { return 28 + 45 * pit + 19; }
    static constexpr int kExitX = 225, kExitY = 305;

    // One pass, 30 ms of device time after the last; true when the screen ended.
    bool Pass() {
        now += 30;
        SetTime(now);
        ClearScreenBuffer();
        ended = match.Pass();
        return ended;
    }
    bool Tap(int x, int y) {
        PenDown(x, y);
        if (Pass()) return true;
        PenUp(x, y);
        return Pass();
    }
    // Passes until `done` holds; false if the screen ends first or after `limit`.
    bool PassUntil(const std::function<bool()>& done, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            if (Pass()) return done();
        }
        return false;
    }
    // Waits (real time) for the request in progress to end, then one pass.
    bool PassWithReply(int expected = Transport::ReplyParsed) {
        EXPECT_EQ(transport_test::WaitForOutcome(transport), expected);
        return Pass();
    }
    // Answers the request the server holds now (the `count`-th it has read).
    void AnswerHeld(std::size_t count, const std::string& queryPart, const std::string& body) {
        ASSERT_TRUE(server.WaitForQueries(count));
        server.Answer(queryPart, body);
    }

    // Version check and registration: the screen is pairing, a poll held.
    void StartPairing() {
        server.Answer("ver=092", "SVCMD=[ACK]");
        server.Answer("&reg", "SVCMD=[ACK]");
        match.Begin();
        PassWithReply();
        PassWithReply();
        ASSERT_EQ(match.protocol.onlineState, Pairing);
    }
    // Paired with the local player to move first.
    void StartMyTurn() {
        StartPairing();
        AnswerHeld(3, "&wait", "SVCMD=[YMOVE]");
        PassWithReply();
        ASSERT_EQ(match.protocol.onlineState, MyTurn);
    }
    // Passes until every received move has been sown; the pits whose
    // sowing began, in order.
    std::vector<int> SowReceivedMoves() {
        std::vector<int> started;
        int origin = -1;
        for (int i = 0; i < 3000 && !AllMovesPlayed(); ++i) {
            const bool wasAnimating = game.animating;
            Pass();
            if (game.animating && (!wasAnimating || game.animOrigin != origin)) {
                origin = game.animOrigin;
                started.push_back(origin);
            }
        }
        return started;
    }
    bool Idle() const { return !game.animating && !game.highlighting && !game.moveDone; }
    bool AllMovesPlayed() const { return Idle() && !match.protocol.HasReceivedMove(); }

    std::vector<int> Board() const { return {game.current->board, game.current->board + 14}; }
    std::string LastQuery() const { return QueryOf(transport.request); }
    std::string Query(const std::string& tail) const { return match.protocol.userQuery + tail; }
    std::size_t CountOf(const std::string& query) const {
        const auto queries = server.Queries();
        return static_cast<std::size_t>(std::count(queries.begin(), queries.end(), query));
    }

    WinsockStarted winsock;
    ScriptedGameServer server;
    Transport::TTCPtransport transport;
    CGame game{CGame::NoPictures{}};
    COnlineMatch match{game, transport};
    DWORD now = 1000;
    bool ended = false;
};

// The board after these sowings, by the rules alone.
std::vector<int> Sown(std::vector<int> board, std::initializer_list<int> pits) {
    for (int pit : pits) Sow(board.data(), pit);
    return board;
}

TEST_F(OnlineScreen, StartsWithSixSeedsAndShowsThePlayersOnlineWhilePairing) {
    game.seedsPerPit = 4;  // the level the menu chose last
    StartPairing();
    EXPECT_EQ(Board(), std::vector<int>({6, 6, 6, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 0}));
    Pass();  // the first pass that begins in Pairing
    EXPECT_EQ(Tag(40, 100), kPairingTag);
    EXPECT_EQ(Tag(113, 180), DigitTag(0)) << "no count yet";

    AnswerHeld(3, "&wait", "SVCMD=[WPAIR]ONLINE={7}");
    PassWithReply();
    EXPECT_EQ(Tag(40, 100), kPairingTag);
    EXPECT_EQ(Tag(113, 180), DigitTag(7));
    Pass();
    EXPECT_EQ(Tag(113, 180), DigitTag(7)) << "drawn in every pass";

    AnswerHeld(4, "&wait", "SVCMD=[WPAIR]ONLINE={12}");
    PassWithReply();
    EXPECT_EQ(Tag(100, 180), DigitTag(1));
    EXPECT_EQ(Tag(126, 180), DigitTag(2));

    AnswerHeld(5, "&wait", "SVCMD=[WPAIR]");
    PassWithReply();
    EXPECT_EQ(Tag(113, 180), DigitTag(0)) << "a reply without a count shows 0";
}

TEST_F(OnlineScreen, ThePartnersExtraTurnIsSownOneMoveAfterTheOther) {
    StartPairing();
    AnswerHeld(3, "&wait", "SVCMD=[ACK]");
    PassWithReply();
    ASSERT_EQ(match.protocol.onlineState, PartnerTurn);
    Pass();
    EXPECT_EQ(Tag(40, 120), kWaitTag);

    // The partner's turn: a tap on a pit does nothing.
    Tap(kRowX, RowY(2));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(LastQuery(), Query("&wait"));

    // Server pit 0 is local pit 7: six seeds, the last in the partner's
    // store, so server pit 5 (local 12) follows.
    const std::vector<int> start = Board();
    AnswerHeld(4, "&wait", "SVCMD=[YMOVE]GAME={0,5}");
    PassWithReply();
    const std::vector<int> started = SowReceivedMoves();
    EXPECT_EQ(started, (std::vector<int>{7, 12}));
    EXPECT_EQ(Board(), Sown(start, {7, 12}));
    EXPECT_NE(Tag(40, 120), kWaitTag) << "the local player's turn";

    // The local player's pit 2 goes out as 9 and is sown once accepted.
    server.Answer("&move=9", "SVCMD=[ACK]");
    const std::vector<int> beforeMove = Board();
    Tap(kRowX, RowY(2));
    EXPECT_EQ(LastQuery(), Query("&move=9"));
    EXPECT_EQ(Board(), beforeMove) << "not sown before the server takes it";
    PassWithReply();
    EXPECT_TRUE(game.animating);
    EXPECT_EQ(game.animOrigin, 2);
    ASSERT_TRUE(PassUntil([this] { return Idle(); }));
    EXPECT_EQ(Board(), Sown(beforeMove, {2}));
    EXPECT_EQ(match.protocol.onlineState, PartnerTurn);
    Pass();
    EXPECT_EQ(Tag(40, 120), kWaitTag);
}

TEST_F(OnlineScreen, TheRowUnderThePenWhenItIsLiftedIsSent) {
    StartMyTurn();
    // Pressed on pit 1, slid to pit 3, lifted there.
    server.Answer("&move=3", "SVCMD=[REJ]");
    PenDown(kRowX, RowY(1));
    Pass();
    EXPECT_EQ(game.selectedRow, 2);
    PenDown(kRowX, RowY(3));
    Pass();
    EXPECT_EQ(game.selectedRow, 4);
    PenUp(kRowX, RowY(3));
    Pass();
    EXPECT_EQ(LastQuery(), Query("&move=3"));
    PassWithReply();

    // Slid off every row before lifting: nothing goes out.
    PenDown(kRowX, RowY(1));
    Pass();
    PenDown(120, 200);
    Pass();
    EXPECT_EQ(game.selectedRow, 0);
    PenUp(120, 200);
    Pass();
    EXPECT_EQ(LastQuery(), Query("&wait"));
    EXPECT_EQ(match.protocol.onlineState, MyTurn);
}

TEST_F(OnlineScreen, AnEmptyPitSendsNothingAndKeepsItsMark) {
    StartMyTurn();
    game.current->board[3] = 0;
    game.current->board[4] += 6;
    Tap(kRowX, RowY(3));
    EXPECT_EQ(LastQuery(), Query("&wait"));
    EXPECT_EQ(match.protocol.onlineState, MyTurn);
    EXPECT_EQ(game.selectedRow, 4);
}

TEST_F(OnlineScreen, ARefusedMoveIsNotSownAndAnotherTurnFollowsYMove) {
    StartMyTurn();
    const std::vector<int> start = Board();
    server.Answer("&move=1", "SVCMD=[REJ]");
    Tap(kRowX, RowY(1));
    PassWithReply();
    Pass();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Board(), start);
    EXPECT_EQ(match.protocol.onlineState, MyTurn);

    // Chosen again, accepted with another move to come.
    server.Answer("&move=1", "SVCMD=[YMOVE]");
    Tap(kRowX, RowY(1));
    PassWithReply();
    EXPECT_TRUE(game.animating);
    ASSERT_TRUE(PassUntil([this] { return Idle(); }));
    EXPECT_EQ(Board(), Sown(start, {1}));
    EXPECT_EQ(game.selectedRow, -1) << "the finished move takes its mark away";
    server.Answer("&move=0", "SVCMD=[ACK]");
    Tap(kRowX, RowY(0));
    EXPECT_EQ(LastQuery(), Query("&move=0"));
}

TEST_F(OnlineScreen, ExitWhileAMoveIsSownEndsAtOnceAndUnregistersOnce) {
    StartMyTurn();
    server.Answer("&move=0", "SVCMD=[ACK]");
    Tap(kRowX, RowY(0));
    PassWithReply();
    ASSERT_TRUE(game.animating);
    server.Answer("&unreg", "SVCMD=[ACK]");
    PenDown(kExitX, kExitY);
    EXPECT_FALSE(Pass());
    PenUp(kExitX, kExitY);
    EXPECT_TRUE(Pass());
    EXPECT_TRUE(game.animating) << "the board stays as it was";
    EXPECT_EQ(LastQuery(), Query("&unreg"));
    EXPECT_EQ(transport_test::WaitForOutcome(transport), Transport::ReplyParsed);
    EXPECT_EQ(CountOf(Query("&unreg")), 1u);
}

TEST_F(OnlineScreen, TheMoveThatEmptiesASideEndsTheMatchWithTheSweptTotals) {
    StartMyTurn();
    const int endgame[14] = {0, 0, 0, 0, 0, 1, 10, 2, 2, 2, 2, 2, 2, 35};
    std::copy(std::begin(endgame), std::end(endgame), game.current->board);
    server.Answer("&move=5", "SVCMD=[GOVER]");
    server.Answer("&unreg", "SVCMD=[ACK]");
    Tap(kRowX, RowY(5));
    PassWithReply();
    EXPECT_TRUE(match.protocol.serverGameOver);
    ASSERT_TRUE(PassUntil([this] { return ended; }));
    EXPECT_EQ(Board(), std::vector<int>({0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 47}));
    EXPECT_EQ(LastQuery(), Query("&unreg"));
}

TEST_F(OnlineScreen, ARefusalStaysOnTheScreenUntilTheExitTap) {
    server.Answer("ver=092", "SVCMD=[REJ]");
    match.Begin();
    PassWithReply();
    EXPECT_TRUE(match.protocol.rejected);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(Pass());
    EXPECT_EQ(Tag(40, 120), kRejectedTag);
    EXPECT_FALSE(Tap(kRowX, RowY(0)));
    server.Answer("&unreg", "SVCMD=[ACK]");
    EXPECT_TRUE(Tap(kExitX, kExitY));
    EXPECT_EQ(LastQuery(), Query("&unreg"));
}

TEST_F(OnlineScreen, AnUnreachableServerShowsTheRefusalWithinATick) {
    transport.SetServer("127.0.0.1", transport_test::ScriptServer::ClosedPort(), "localhost");
    match.Begin();
    const DWORD started = now;
    ASSERT_TRUE(PassUntil([this] { return match.protocol.rejected; }, 1000));
    // The first tick, not a later one (they come 10 s apart).
    EXPECT_LT(now - started, COnlineProtocol::kTickMs + 1000);
    Pass();
    EXPECT_EQ(Tag(40, 120), kRejectedTag);
}

TEST_F(OnlineScreen, APartnerWhoLeftIsShownUntilTheExitTap) {
    StartMyTurn();
    AnswerHeld(4, "&wait", "SVCMD=[POFF]");
    PassWithReply();
    EXPECT_TRUE(match.protocol.partnerLeft);
    Pass();
    EXPECT_EQ(Tag(40, 120), kPartnerLeftTag);
    EXPECT_FALSE(Tap(kRowX, RowY(0)));
    EXPECT_EQ(LastQuery(), Query("&wait")) << "no move after the partner left";
    EXPECT_TRUE(Tap(kExitX, kExitY));
}

TEST_F(OnlineScreen, ReceivedNumbersThatNameNoPartnerPitAreSkipped) {
    StartPairing();
    AnswerHeld(3, "&wait", "SVCMD=[ACK]");
    PassWithReply();
    const std::vector<int> start = Board();
    AnswerHeld(4, "&wait", "SVCMD=[YMOVE]GAME={-8,6,-7,99999999999,2147483647,-2147483648,12,1}");
    PassWithReply();
    const std::vector<int> started = SowReceivedMoves();
    EXPECT_EQ(started, (std::vector<int>{8}));
    EXPECT_EQ(Board(), Sown(start, {8}));
    EXPECT_EQ(match.protocol.replayPos, 8);
}

}  // namespace
}  // namespace online_test
