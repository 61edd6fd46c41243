// Plays the match and the tutorial pass by pass, 30 ms of device time apart,
// with taps fed through the window procedure; and the same match worked out
// with the rules and the search alone.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "tests/game_screens/screen_fixture.h"

class PlayTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Real picture sizes matter for hit tests: the pits, buttons and
        // continue button as the art has them.
        delete game.imgPit;
        game.imgPit = SolidPicture(87, 19, 90, 60, 30);
        for (CSurface** button : {&game.imgUndo, &game.imgUndoPressed, &game.imgExit, &game.imgExitPressed}) {
            delete *button;
            *button = SolidPicture(28, 28, 200, 200, 180);
        }
        for (CSurface** button : {&game.imgContinue, &game.imgContinuePressed}) {
            delete *button;
            *button = SolidPicture(60, 28, 200, 200, 180);
        }
        now = 1000;
        SetTime(now);
    }

    // Centres of what the player taps, engine coordinates.
    static constexpr int kRowX = 45;
    static int RowY(int row) { return 28 + 45 * row + 9; }
    static constexpr int kUndoX = 15, kUndoY = 305;
    static constexpr int kExitX = 225, kExitY = 305;
    static constexpr int kContinueX = 200, kContinueY = 134;

    // One pass of the running screen; true when it ends.
    std::function<bool()> pass;
    bool Pass() {
        now += 30;
        SetTime(now);
        ++passes;
        return pass();
    }
    // Pen down for a pass, then up for a pass; true when the screen ended.
    bool Tap(int x, int y) {
        PenDown(x, y);
        if (Pass()) return true;
        PenUp(x, y);
        return Pass();
    }
    // Passes until `done` holds or the screen ends; false after `limit`.
    bool PassUntil(const std::function<bool()>& done, int limit = 5000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            if (Pass()) return done();
        }
        return false;
    }

    std::vector<int> Board() const { return {game.current->board, game.current->board + 14}; }

    CGame game{CGame::NoPictures{}};
    CGame::MatchState match;
    CGame::TutorialState lesson;
    DWORD now = 1000;
    long passes = 0;
};

// The player always sows the lowest non-empty left pit.
inline int FirstMoveOfA(const int* board) {
    for (int pit = 0; pit < 6; ++pit)
        if (board[pit] > 0) return pit;
    return -1;
}

// The match of FirstMoveOfA against the computer at `depth`, by the rules
// and the search alone. Returns the final board (swept).
inline std::vector<int> ReferenceMatch(int seedsPerPit, int depth, int* humanMoves = nullptr) {
    CComputerSearch search;
    search.searchDepth = depth;
    MoveRecord game;
    NewBoard(game, seedsPerPit);
    int* b = game.board;
    int moves = 0;
    for (;;) {
        if (SweepIfGameOver(b)) break;
        const int pit = FirstMoveOfA(b);
        game.chain[0] = pit;
        ++moves;
        if (Sow(b, pit)) continue;
        if (SweepIfGameOver(b)) break;
        search.ChooseComputerChain(game);
        bool over = false;
        for (int i = 0; i <= search.bestChain->top; ++i) {
            if (i > 0 && SweepIfGameOver(b)) {
                over = true;
                break;
            }
            Sow(b, search.bestChain->chain[i]);
        }
        if (over) break;
    }
    if (humanMoves) *humanMoves = moves;
    return {b, b + 14};
}
