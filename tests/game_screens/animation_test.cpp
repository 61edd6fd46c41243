// The board screen's sowing animation below the screen: driven pass by pass
// with a device clock the test sets, it must end exactly where the rules'
// Sow does, and the hand must move at the game's speed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/sample_positions.h"
#include "tests/game_screens/screen_fixture.h"

namespace {

class Animation : public ScreenTest {
protected:
    CGame game{CGame::NoPictures{}};
    DWORD now = 1000;

    // One pass of the board screen, 30 ms after the last.
    void Pass() {
        now += 30;
        SetTime(now);
        game.DrawBoard(false);
    }

    // Animates `pit` on the game's board to its end; false if it never ends.
    bool Animate(int pit) {
        game.StartMove(game.current->board, pit);
        for (int pass = 0; pass < 20000; ++pass) {
            Pass();
            if (game.moveDone) {
                game.moveDone = 0;
                return true;
            }
        }
        return false;
    }
};

TEST_F(Animation, EndsWhereSowEndsOnTenThousandMoves) {
    int moves = 0, captures = 0, extraTurns = 0, laps = 0;
    for (int seeds : {4, 5, 6}) {
        for (const MoveRecord& root : mowra::SampleReachablePositions(seeds, 400, 17 + seeds)) {
            for (int pit = 0; pit < 13 && moves < 10000; ++pit) {
                if (pit == mowra::kStoreA || root.board[pit] == 0) continue;
                int expected[14];
                std::memcpy(expected, root.board, sizeof expected);
                const int storeBefore = expected[pit < 6 ? 6 : 13];
                const bool extra = Sow(expected, pit);

                std::memcpy(game.current->board, root.board, sizeof expected);
                ASSERT_TRUE(Animate(pit)) << "move " << moves << " never finished";
                ASSERT_EQ(std::vector<int>(game.current->board, game.current->board + 14),
                          std::vector<int>(expected, expected + 14))
                    << "pit " << pit << " of move " << moves;
                EXPECT_EQ(game.extraTurn != 0, extra) << "pit " << pit;
                EXPECT_EQ(game.highlightPit, -1);
                EXPECT_FALSE(game.animating);
                ++moves;
                extraTurns += extra;
                captures += !extra && expected[pit < 6 ? 6 : 13] > storeBefore + 1;
                laps += root.board[pit] >= 13;
            }
        }
    }
    EXPECT_EQ(moves, 10000);
    // The sample holds every kind of move.
    EXPECT_GT(captures, 100);
    EXPECT_GT(extraTurns, 100);
    EXPECT_GT(laps, 0);
}

TEST_F(Animation, HandMovesSixPixelsPerThirtyMsPassAndTwentyAfterAPause) {
    int* b = game.current->board;
    std::memset(b, 0, 14 * sizeof(int));
    b[0] = 3;
    SetTime(now);
    game.lastFrameTime = static_cast<int>(now);
    game.StartMove(b, 0);
    EXPECT_EQ(game.handX, 40);
    EXPECT_EQ(game.handY, 2);
    Pass();  // at its target already: the first seed leaves for pit 1
    EXPECT_EQ(game.animPit, 1);
    EXPECT_EQ(game.animInHand, 2);
    Pass();
    EXPECT_EQ(game.handX, 40);
    EXPECT_EQ(game.handY, 8);  // 30 ms x 320 / 1500 = 6.4: six whole pixels
    now += 1000;
    Pass();
    EXPECT_EQ(game.handY, 28);  // capped at 20 a pass

    // Diagonal, then straight: from A's pit 5 to A's store.
    std::memset(b, 0, 14 * sizeof(int));
    b[5] = 1;
    game.StartMove(b, 5);
    Pass();
    EXPECT_EQ(game.animPit, 6);
    const HandPlace from = HandPlaceOf(5);
    Pass();
    EXPECT_EQ(game.handX, from.x + 6);
    EXPECT_EQ(game.handY, from.y + 6);
}

TEST_F(Animation, HandPlaces) {
    const struct {
        int place, x, y;
    } cases[] = {{0, 40, 2}, {5, 40, 227}, {6, 85, 280}, {7, 130, 227}, {12, 130, 2}, {13, 105, 0}};
    for (const auto& c : cases) {
        const HandPlace p = HandPlaceOf(c.place);
        EXPECT_EQ(p.x, c.x) << c.place;
        EXPECT_EQ(p.y, c.y) << c.place;
    }
}

TEST_F(Animation, ACaptureBlinksFourTogglesThenMovesBothPiles) {
    int* b = game.current->board;
    std::memset(b, 0, 14 * sizeof(int));
    b[1] = 1;  // A sows pit 1 into the empty pit 2, facing pit 10
    b[10] = 5;
    SetTime(now);
    game.lastBlinkTime = static_cast<int>(now);
    game.StartMove(b, 1);
    int passes = 0;
    while (!game.highlighting && passes++ < 1000) Pass();
    ASSERT_TRUE(game.highlighting);
    EXPECT_EQ(game.highlightPit, 2);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[10], 5);  // nothing taken while it blinks
    int toggles = 0;
    std::uint8_t phase = game.blinkPhase;
    while (game.highlighting && passes++ < 1000) {
        Pass();
        toggles += game.blinkPhase != phase;
        phase = game.blinkPhase;
    }
    EXPECT_EQ(toggles, 4);
    EXPECT_EQ(b[10], 5);  // the next step applies it
    Pass();
    EXPECT_TRUE(game.moveDone);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[6], 6);
}

TEST_F(Animation, APenPressEndsTheBlinkingAtTheNextToggle) {
    int* b = game.current->board;
    std::memset(b, 0, 14 * sizeof(int));
    b[5] = 1;  // last seed in A's store
    SetTime(now);
    game.StartMove(b, 5);
    int passes = 0;
    while (!game.highlighting && passes++ < 1000) Pass();
    ASSERT_TRUE(game.highlighting);
    EXPECT_EQ(game.highlightPit, 6);
    PenDown(200, 100);
    std::uint8_t phase = game.blinkPhase;
    while (game.blinkPhase == phase) Pass();
    EXPECT_FALSE(game.highlighting);
    Pass();
    EXPECT_TRUE(game.moveDone);
    EXPECT_TRUE(game.extraTurn);
}

TEST_F(Animation, TheBlinkClockKeepsItsBeatWhereTheClockPassesTwoToThe31And32) {
    // The device clock counts ms since start-up: 2^31 is about 24.8 days,
    // 2^32 about 49.7 days, where it wraps to 0. A signed difference of the
    // two times overflows at 2^31 (UBSan stops the test there).
    for (const DWORD mark : {DWORD{0x80000000u}, DWORD{0xFFFFFFFFu}}) {
        now = mark - 1000;
        SetTime(now);
        game.lastBlinkTime = static_cast<int>(now);
        std::uint8_t phase = game.blinkPhase;
        DWORD lastToggle = now;
        int toggles = 0;
        for (int pass = 0; pass < 70; ++pass) {  // 2.1 s of passes across the mark
            Pass();
            if (game.blinkPhase != phase) {
                EXPECT_EQ(now - lastToggle, 330u) << "mark " << mark << ": the 300 ms beat, to the next pass";
                lastToggle = now;
                phase = game.blinkPhase;
                ++toggles;
            }
        }
        EXPECT_EQ(toggles, 6) << "mark " << mark;
    }
}

}  // namespace
