// The real game, headless, in the device's lockstep clock: menus, matches
// and the tutorial played by input scripts, checked against screens drawn
// here by the game's own drawing code and against the rules and the search.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "gfx/pack.h"
#include "platform/device.h"
#include "tests/e2e/expected_screens.h"
#include "tests/e2e/layout_check.h"
#include "tests/support/child_process.h"

namespace {

// Engine coordinates of what a player taps.
struct Place {
    int x, y;
};
constexpr Place kLevel1{125, 176}, kLevel2{65, 130}, kQuit{150, 91}, kTutorialItem{195, 196}, kOnline{55, 216};
constexpr Place kBackground{200, 20};
constexpr Place kUndo{16, 306}, kExit{226, 306}, kContinue{200, 134};
// The middle of the player's pit picture (19 high at 28 + 45 pit), and a
// place in its lower third.
Place Row(int pit) { return {45, 28 + 45 * pit + 9}; }
Place RowLowerThird(int pit) { return {45, 28 + 45 * pit + 3}; }

// Device time a move may take: the hand's travel per seed, a blink, the
// passes around it. Generous: waiting longer changes nothing on the screen.
int MoveMs(int seeds) { return 600 * seeds + 1600; }

std::vector<int> BoardOf(const int* b) { return {b, b + 14}; }

class GameE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "mowra_game_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    static ExpectedScreens& Screens() {
        static ExpectedScreens screens;
        return screens;
    }

    std::string Tap(Place p) { return TapAt(p.x, p.y); }
    std::string Shot(const std::string& name) { return "shot " + dir_ + "/" + name + ".png\n"; }
    static std::string Wait(int ms) { return "wait " + std::to_string(ms) + "\n"; }

    // Runs the game on `script` in lockstep; the final shot is "final".
    ProgramResult Play(const std::string& script, std::vector<std::string> environment = {},
                       const std::string& binary = MOWRA_GAME_BINARY, int timeoutMs = 240000) {
        const std::string path = dir_ + "/script.txt";
        std::ofstream(path) << script;
        environment.insert(environment.end(), {"MOWRA_VIDEO=headless", "MOWRA_CLOCK=frames", "MOWRA_PIXEL_FORMAT=888",
                                               "MOWRA_SCRIPT=" + path, "MOWRA_FINAL_SHOT=" + dir_ + "/final.png"});
        return RunProgram(binary, environment, timeoutMs);
    }

    RgbImage Read(const std::string& name) {
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng(dir_ + "/" + name + ".png", image, error)) << name << ": " << error;
        return image;
    }

    // The number DrawNumber wrote at (x, y) in small digits; -1 if unreadable.
    static int ReadNumber(const RgbImage& shot, int x, int y) {
        const int tens = ReadSmallDigit(shot, Screens(), x, y);
        const int units = ReadSmallDigit(shot, Screens(), x + 16, y);
        if (tens > 0 && units >= 0) return tens * 10 + units;
        return ReadSmallDigit(shot, Screens(), x + 8, y);
    }

    static std::string Start(Place item) { return Wait(1500) + TapAt(item.x, item.y) + Wait(1500); }

    std::string dir_;
};

// On a difference the expected screen is written beside the shots.
void ExpectSameScreen(const RgbImage& shot, const RgbImage& expected, const std::string& dir) {
    const int differing = DifferingPixels(shot, expected);
    EXPECT_EQ(differing, 0);
    if (differing != 0) {
        static int written = 0;
        mowra::device::Frame frame{expected.width, expected.height, {expected.rgb.begin(), expected.rgb.end()}};
        const mowra::Result<void> shot =
            mowra::device::WritePng(dir + "/expected_" + std::to_string(written++) + ".png", frame);
        if (!shot) ADD_FAILURE() << shot.Failure().message;
    }
}
#define EXPECT_SAME_SCREEN(shot, expected) ExpectSameScreen(shot, expected, dir_)

// The shot against the layout built from the packs' pictures, without the
// game's drawing code: every picture where it belongs.
void ExpectLaidOut(const RgbImage& shot, const std::vector<layout_check::Placed>& screen) {
    for (const std::string& fault : layout_check::Misplaced(shot, screen)) ADD_FAILURE() << fault;
}

// One turn of the player in a match: the lowest non-empty pit, the board
// shown before it, and how long the turn (with the computer's reply) may take.
struct Turn {
    int pit;
    std::vector<int> boardBefore;
    int waitMs;
};

std::vector<Turn> PlanMatch(int seedsPerPit, int depth, std::vector<int>& finalBoard) {
    CComputerSearch search;
    search.searchDepth = depth;
    MoveRecord game;
    NewBoard(game, seedsPerPit);
    int* b = game.board;
    std::vector<Turn> turns;
    for (bool over = false; !over;) {
        if (SweepIfGameOver(b)) break;
        int pit = 0;
        while (b[pit] == 0) ++pit;
        Turn turn{pit, BoardOf(b), MoveMs(b[pit]) + 1000};
        game.chain[0] = pit;
        if (!Sow(b, pit) && !(over = SweepIfGameOver(b))) {
            search.ChooseComputerChain(game);
            turn.waitMs += 1500;
            for (int i = 0; i <= search.bestChain->top && !over; ++i) {
                if (i > 0 && (over = SweepIfGameOver(b))) break;
                turn.waitMs += MoveMs(b[search.bestChain->chain[i]]);
                Sow(b, search.bestChain->chain[i]);
            }
        }
        turns.push_back(turn);
    }
    finalBoard = BoardOf(b);
    return turns;
}

// The player sows `pit` on `board`; unless that gives another move, the
// computer (search depth `depth`) plays its whole turn. The board after it,
// and how long that may take on the screen.
std::vector<int> TurnFrom(std::vector<int> board, int pit, int depth, int& waitMs) {
    CComputerSearch search;
    search.searchDepth = depth;
    MoveRecord game;
    std::copy(board.begin(), board.end(), game.board);
    int* b = game.board;
    waitMs = MoveMs(b[pit]) + 1000;
    game.chain[0] = pit;
    if (!Sow(b, pit) && !SweepIfGameOver(b)) {
        search.ChooseComputerChain(game);
        waitMs += 1500;
        for (int i = 0; i <= search.bestChain->top; ++i) {
            if (i > 0 && SweepIfGameOver(b)) break;
            waitMs += MoveMs(b[search.bestChain->chain[i]]);
            Sow(b, search.bestChain->chain[i]);
        }
    }
    return BoardOf(b);
}

TEST_F(GameE2E, UndoAndTheLowerPartOfEachPitDoWhatThePlayerTapped) {
    // Undo lies above the top pit's zone and a pit's lower part below the
    // zone of the pit beneath it: each tap acts on what it lands on.
    MoveRecord start;
    NewBoard(start, 4);
    const std::vector<int> startBoard = BoardOf(start.board);
    int waitMs = 0;
    const std::vector<int> afterFirstTurn = TurnFrom(startBoard, 0, 1, waitMs);
    std::string script = Start(kLevel1) + Tap(RowLowerThird(0)) + Wait(waitMs) + Shot("replied") + Tap(kUndo) +
                         Wait(300) + Shot("undone") + Wait(1500) + Shot("still_undone");
    std::vector<std::vector<int>> sown;
    for (int pit = 0; pit < 6; ++pit) {
        sown.push_back(TurnFrom(startBoard, pit, 1, waitMs));
        script += Tap(RowLowerThird(pit)) + Wait(waitMs) + Shot("sown_" + std::to_string(pit)) + Tap(kUndo) + Wait(300);
    }
    // Undo after a later move goes back to the board of that move, not to
    // the start: the first turn again, then a second one undone.
    int secondPit = 0;
    while (afterFirstTurn[secondPit] == 0 || secondPit + afterFirstTurn[secondPit] == 6) ++secondPit;
    int secondWaitMs = 0;
    const std::vector<int> afterSecondTurn = TurnFrom(afterFirstTurn, secondPit, 1, secondWaitMs);
    TurnFrom(startBoard, 0, 1, waitMs);
    script += Tap(RowLowerThird(0)) + Wait(waitMs) + Tap(RowLowerThird(secondPit)) + Wait(secondWaitMs) +
              Shot("second_turn") + Tap(kUndo) + Wait(300) + Shot("second_undone");
    script += "close\n";
    const ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;

    EXPECT_SAME_SCREEN(Read("replied"), Screens().Board(afterFirstTurn));
    EXPECT_SAME_SCREEN(Read("undone"), Screens().Board(startBoard));
    EXPECT_SAME_SCREEN(Read("still_undone"), Screens().Board(startBoard));
    for (int pit = 0; pit < 6; ++pit) {
        SCOPED_TRACE("a tap on the lower third of pit " + std::to_string(pit));
        EXPECT_SAME_SCREEN(Read("sown_" + std::to_string(pit)), Screens().Board(sown[pit]));
    }
    EXPECT_SAME_SCREEN(Read("second_turn"), Screens().Board(afterSecondTurn));
    EXPECT_SAME_SCREEN(Read("second_undone"), Screens().Board(afterFirstTurn));
}

TEST_F(GameE2E, ALevelOneMatchPlaysOutAsTheRulesAndTheSearchSay) {
    std::vector<int> final;
    const std::vector<Turn> turns = PlanMatch(4, 1, final);
    ASSERT_GT(turns.size(), 5u);
    std::string script = Start(kLevel1);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        script += Shot("before_" + std::to_string(i)) + Tap(Row(turns[i].pit)) + Wait(turns[i].waitMs);
    }
    script += Wait(1500) + Shot("result") + "close\n";
    const ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;

    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{3}, turns.size() / 2, turns.size() - 1}) {
        SCOPED_TRACE("before the player's move " + std::to_string(i));
        const RgbImage shot = Read("before_" + std::to_string(i));
        EXPECT_SAME_SCREEN(shot, Screens().Board(turns[i].boardBefore));
        ExpectLaidOut(shot, layout_check::BoardScreen(MOWRA_PACK_DIR, turns[i].boardBefore));
    }
    const RgbImage result = Read("result");
    EXPECT_SAME_SCREEN(result, Screens().Result(final[6], final[13]));
    ExpectLaidOut(result, layout_check::ResultScreen(MOWRA_PACK_DIR, final[6], final[13]));
    EXPECT_EQ(ReadNumber(result, 61, 160), final[6]);
    EXPECT_EQ(ReadNumber(result, 141, 160), final[13]);
    EXPECT_EQ(final[6] + final[13], 48);
}

TEST_F(GameE2E, AnExtraTurnBlinksTheStoreAndUndoStopsTheComputersMove) {
    // Pit 2 (4 seeds) ends in A's store; then pit 0, and the computer replies.
    MoveRecord start;
    NewBoard(start, 4);
    std::vector<int> afterExtra = BoardOf(start.board);
    Sow(afterExtra.data(), 2);
    std::vector<int> afterPlayer = afterExtra;
    Sow(afterPlayer.data(), 0);

    std::string script = Start(kLevel1) + Tap(Row(2));
    for (int i = 0; i < 50; ++i) script += Wait(60) + Shot("blink_" + std::to_string(i));
    script += Wait(500) + Shot("extra") + Tap(Row(0));
    for (int i = 0; i < 40; ++i) script += Wait(30) + Shot("reply_" + std::to_string(i));
    script += Tap(kUndo) + Wait(300) + Shot("undone") + "close\n";
    const ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;

    CGame& pictures = Screens().CurrentGame();
    int lit = 0, plain = 0;
    for (int i = 0; i < 50; ++i) {
        const RgbImage shot = Read("blink_" + std::to_string(i));
        lit += Coverage(shot, *pictures.imgSeedLit, 97, 276) == 1.0;
        plain += Coverage(shot, *pictures.imgSeed, 97, 276) == 1.0;
    }
    EXPECT_GE(lit, 3) << "A's store pile blinks lit";
    EXPECT_GE(plain, 3);
    // The player moves again: no waiting picture, the board as sown.
    EXPECT_SAME_SCREEN(Read("extra"), Screens().Board(afterExtra));

    int waiting = 0, underWay = 0;
    for (int i = 0; i < 40; ++i) {
        const RgbImage shot = Read("reply_" + std::to_string(i));
        waiting += Coverage(shot, *pictures.imgWait, 40, 120) > 0.9;
        if (i == 39) underWay = DifferingPixels(shot, Screens().Board(afterPlayer));
    }
    EXPECT_EQ(waiting, 1) << "one frame with the waiting picture before the search";
    EXPECT_GT(underWay, 0) << "the computer's move is under way when undo is tapped";
    EXPECT_SAME_SCREEN(Read("undone"), Screens().Board(afterExtra));
}

TEST_F(GameE2E, ExitInTheMiddleOfAMoveShowsTheStoresOfThatMoment) {
    const std::string script =
        Start(kLevel1) + Tap(Row(2)) + Wait(300) + Shot("moving") + Tap(kExit) + Wait(500) + Shot("result") + "close\n";
    const ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    MoveRecord start;
    NewBoard(start, 4);
    EXPECT_GT(DifferingPixels(Read("moving"), Screens().Board(BoardOf(start.board))), 0);
    const RgbImage result = Read("result");
    EXPECT_SAME_SCREEN(result, Screens().Result(0, 0));
    EXPECT_EQ(ReadNumber(result, 61, 160), 0);
    EXPECT_EQ(ReadNumber(result, 141, 160), 0);
}

TEST_F(GameE2E, TheTutorialPlayedByTapsEndsTenToEightAlsoAfterAnUndoOfAComputerMove) {
    std::vector<int> board(kTutorialStartBoard, kTutorialStartBoard + 14);
    std::vector<int> beforeCapture, beforeUndoneStep;
    constexpr int kUndoneStep = 5;  // the computer sows its 4 seeds of pit 9
    std::string script = Start(kTutorialItem) + Shot("panel_0");
    // A wrong move first: row 4 instead of row 1, then continue and undo.
    script += Tap(kContinue) + Wait(300) + Tap(Row(3)) + Wait(MoveMs(2)) + Shot("wrong") + Tap(kContinue) + Wait(300) +
              Tap(kUndo) + Wait(300) + Shot("undone");
    for (int step = 0; step < kTutorialSteps; ++step) {
        const int entry = kTutorialScript[step];
        const int pit = entry <= 6 ? entry - 1 : entry;
        if (step == kUndoneStep) {
            // Undo while the computer's scripted move is under way: the
            // step's panel comes back over the step's board, and Next plays
            // the move again.
            beforeUndoneStep = board;
            script += Tap(kContinue) + Wait(300) + Shot("cpu_moving") + Tap(kUndo) + Wait(300) + Shot("cpu_undone");
        }
        if (step > 0) script += Tap(kContinue) + Wait(300);
        if (entry <= 6) script += Tap(Row(pit));
        if (step == 3) {
            beforeCapture = board;
            for (int i = 0; i < 40; ++i) script += Wait(90) + Shot("capture_" + std::to_string(i));
        }
        script += Wait(MoveMs(board[pit]));
        Sow(board.data(), pit);
    }
    script += Wait(1500) + Shot("result") + "close\n";
    const ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;

    CGame& pictures = Screens().CurrentGame();
    CSurface* firstPanel = nullptr;
    LoadImageFromPack(firstPanel, "tut.pak", 1);
    EXPECT_GT(Coverage(Read("panel_0"), *firstPanel, 40, 100), 0.9);
    const RgbImage wrong = Read("wrong");
    EXPECT_GT(Coverage(wrong, *pictures.imgTutorialWrong, 40, 100), 0.9);
    EXPECT_LT(Coverage(wrong, *firstPanel, 40, 100), 0.9);
    delete firstPanel;
    EXPECT_SAME_SCREEN(Read("undone"), Screens().Board(BoardOf(kTutorialStartBoard), true));

    CSurface* undonePanel = nullptr;
    LoadImageFromPack(undonePanel, "tut.pak", kUndoneStep + 1);
    EXPECT_GT(DifferingPixels(Read("cpu_moving"), Screens().Board(beforeUndoneStep, true)), 0)
        << "the computer's move is under way when undo is tapped";
    const RgbImage cpuUndone = Read("cpu_undone");
    EXPECT_GT(Coverage(cpuUndone, *undonePanel, 40, 100), 0.9) << "the step's panel is back";
    delete undonePanel;
    // Below the panel (the two bottom rows and B's store, where the move was
    // sowing) the board is the step's board again.
    const RgbImage stepBoard = Screens().Board(beforeUndoneStep, true);
    int differing = 0;
    for (int y = 320 - 100; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) differing += cpuUndone.Pixel(x, y) != stepBoard.Pixel(x, y);
    }
    EXPECT_EQ(differing, 0);

    // Step 3: A's pit 4 ends in the empty pit 5 and takes B's pit 7; both
    // piles of the top row blink before they move to A's store.
    int bothLit = 0, bothPlain = 0, gone = 0;
    for (int i = 0; i < 40; ++i) {
        const RgbImage shot = Read("capture_" + std::to_string(i));
        const auto shows = [&](CSurface* seed, int x) { return Coverage(shot, *seed, x, 269) == 1.0; };
        bothLit += shows(pictures.imgSeedLit, 4) && shows(pictures.imgSeedLit, 142);
        bothPlain += shows(pictures.imgSeed, 4) && shows(pictures.imgSeed, 142);
        gone += !shows(pictures.imgSeed, 4) && !shows(pictures.imgSeedLit, 4) && !shows(pictures.imgSeed, 142);
    }
    EXPECT_GE(bothLit, 2);
    EXPECT_GE(bothPlain, 2);
    EXPECT_GE(gone, 2) << "the captured piles leave the row";
    EXPECT_EQ(beforeCapture[7], 1);

    const RgbImage result = Read("result");
    EXPECT_EQ(ReadNumber(result, 61, 160), 10);
    EXPECT_EQ(ReadNumber(result, 141, 160), 8);
    EXPECT_SAME_SCREEN(result, Screens().Result(10, 8));
}

TEST_F(GameE2E, MenuLevelChosenBySlidingOffAndQuitOnlyWhenLiftedOnIt) {
    // Press on level 2, slide off, lift on the background: a 5-seed game.
    std::string script = Wait(1500) + "down 65 190\n" + Wait(100) + "move 200 300\n" + Wait(100) + "up 200 300\n" +
                         Wait(1500) + Shot("board") + "close\n";
    ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0);
    MoveRecord five;
    NewBoard(five, 5);
    EXPECT_SAME_SCREEN(Read("board"), Screens().Board(BoardOf(five.board)));

    // Quit pressed and lifted elsewhere does nothing; lifted on quit it ends
    // the game with status 0, without the window being closed.
    script = Wait(1500) + "down 150 229\n" + Wait(100) + "move 200 300\n" + Wait(100) + "up 200 300\n" + Wait(500) +
             Shot("menu") + Tap(kQuit) + Wait(2000);
    // Quitting frees the game object without its pictures and records and
    // ends the process at once: by design nothing else is released, so a
    // leak checker would count them all.
    r = Play(script, {"ASAN_OPTIONS=detect_leaks=0"}, MOWRA_GAME_BINARY, 60000);
    ASSERT_TRUE(r.finished) << "quit did not end the game";
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_SAME_SCREEN(Read("menu"), Screens().Menu());
    EXPECT_SAME_SCREEN(Read("final"), Screens().Menu());
}

// A loopback port on which nothing listens: a connection is refused at once.
int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// A loopback address that never answers: a listener with a backlog of 0
// whose queue is full, so the system drops every further SYN, as a host that
// silently drops packets does. Closes everything when it goes.
class SilentServer {
public:
    SilentServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            return;
        }
        // Fill the queue: connect until one connection gets no answer.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            clients_.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
            pollfd p{fd, POLLOUT, 0};
            if (errno == EINPROGRESS && poll(&p, 1, 500) == 0) {
                port_ = ntohs(a.sin_port);
                return;
            }
        }
    }
    ~SilentServer() {
        for (int fd : clients_) close(fd);
        close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }  // 0: the queue could not be filled

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

std::string RouteServerTo(int port) { return "MOWRA_NET_MAP=127.0.0.1:80=127.0.0.1:" + std::to_string(port); }

TEST_F(GameE2E, OnlyAPressMadeOnTheMenuChoosesAnItem) {
    // The result screen ends on a tap lifted where level 1 lies on the menu;
    // the menu shown next starts nothing until a press of its own.
    const std::string script = Start(kLevel1) + Tap(kExit) + Wait(500) + Tap(kLevel1) + Wait(500) + Shot("menu") +
                               Tap(kBackground) + Wait(1500) + Shot("after_background") + Tap(kOnline) + Wait(1500) +
                               Shot("online") + "close\n";
    const ProgramResult r = Play(script, {RouteServerTo(ClosedLoopbackPort())});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_SAME_SCREEN(Read("menu"), Screens().Menu());
    EXPECT_SAME_SCREEN(Read("after_background"), Screens().Menu());
    // Online play: the board (six seeds a pit, under them the pits) without
    // the undo button, which a match has.
    CGame& pictures = Screens().CurrentGame();
    const RgbImage online = Read("online");
    EXPECT_GT(Coverage(online, *pictures.imgPit, 2, 28), 0.8);
    EXPECT_GT(Coverage(online, *pictures.imgStore, 89, -2), 0.8);
    EXPECT_LT(Coverage(online, *pictures.imgUndo, 2, 292), 0.5);
}

TEST_F(GameE2E, ExitLeavesOnlinePlayWhileTheServerNeverAnswers) {
    // Every request waits for a connection that never comes; the device's
    // connect gives up after its bound (the default), so the exit tap is
    // seen within seconds, not after the host's time-out (127 s with Linux's
    // default SYN retries). The run's own limit is below that and far above
    // what the run takes with the bound (about 7 s, most of it two connects).
    SilentServer server;
    ASSERT_NE(server.Port(), 0) << "could not fill the listener's queue";
    const std::string script =
        Wait(1500) + Tap(kOnline) + Wait(1000) + Shot("online") + Tap(kExit) + Wait(1000) + Shot("result") + "close\n";
    const ProgramResult r = Play(script, {RouteServerTo(server.Port())}, MOWRA_GAME_BINARY, 100000);
    ASSERT_TRUE(r.finished) << "the exit tap was not taken while the connection hung";
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_GT(Coverage(Read("online"), *Screens().CurrentGame().imgPit, 2, 28), 0.8);
    EXPECT_SAME_SCREEN(Read("result"), Screens().Result(0, 0));
}

TEST_F(GameE2E, TheResultScreenEndsOnLeftRightOrActionAlone) {
    const std::string toResult = Start(kLevel1) + Tap(kExit) + Wait(500);
    std::string script = toResult;
    for (const char* key : {"up", "down", "a", "b", "c", "start"}) {
        script += std::string("key ") + key + " 100\n" + Wait(200) + Shot(std::string("after_") + key);
    }
    script += "key left 100\n" + Wait(500) + Shot("after_left") + "close\n";
    ProgramResult r = Play(script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0);
    for (const char* key : {"up", "down", "a", "b", "c", "start"}) {
        SCOPED_TRACE(key);
        EXPECT_SAME_SCREEN(Read(std::string("after_") + key), Screens().Result(0, 0));
    }
    EXPECT_SAME_SCREEN(Read("after_left"), Screens().Menu());

    for (const char* key : {"right", "action"}) {
        r = Play(toResult + "key " + key + " 100\n" + Wait(500) + "close\n");
        ASSERT_TRUE(r.finished);
        SCOPED_TRACE(key);
        EXPECT_SAME_SCREEN(Read("final"), Screens().Menu());
    }
}

TEST_F(GameE2E, AMissingPictureIsReportedOnceAndTheGameGoesOn) {
    // The game with its packs in a folder of its own, the hand taken out.
    const std::string game = dir_ + "/game";
    ASSERT_EQ(std::system(("mkdir -p '" + game + "' && cp '" MOWRA_GAME_BINARY "' '" + game + "/mowra' && cp " +
                           std::string(MOWRA_PACK_DIR) + "/sc1_*.pak '" + game + "/'")
                              .c_str()),
              0);
    mowra_test::ChildProcess::Options create;
    create.args = {"create", game + "/sc1_data.pak"};
    for (int entry = 0; entry < 20; ++entry) {
        const bool absent = entry == 1 || entry == 2 || entry == 9;
        char name[32];
        std::snprintf(name, sizeof name, "/data_%02d.png", entry);
        create.args.push_back(absent ? std::string("-") : std::string(MOWRA_ART_DIR) + name);
    }
    const mowra_test::ChildRun pak = mowra_test::RunChild(MOWRA_PAK_BINARY, create, std::chrono::seconds(60));
    ASSERT_EQ(pak.status, 0) << pak.err;

    const std::string script =
        Start(kLevel1) + "down 45 180\n" + Wait(300) + Shot("no_hand") + "up 45 180\n" + Wait(3000) + "close\n";
    const ProgramResult r = Play(script, {}, game + "/mowra");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardError, "MessageBox [Can't find this resource id]: surface\n");
    const RgbImage shot = Read("no_hand");
    EXPECT_LT(Coverage(shot, *Screens().CurrentGame().imgHand, 12, 100), 0.5);
    EXPECT_GT(DifferingPixels(Read("final"), Screens().Menu()), 0) << "the match went on";
}

}  // namespace
